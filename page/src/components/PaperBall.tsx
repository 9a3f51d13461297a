import { useMemo } from 'react';
import { buildBallShape } from './ballShape';

export const BALL_SIZE_PX = 64;

interface PaperBallProps {
  seed: number;
  size?: number;
}

/** The crumpled tillet, drawn from its seed. */
export function PaperBall({ seed, size = BALL_SIZE_PX }: PaperBallProps) {
  const shape = useMemo(() => buildBallShape(seed), [seed]);
  const digits = seed.toFixed(6).replace('.', '');
  const clip = `wad-clip-${digits}`;
  const shade = `wad-shade-${digits}`;
  const cast = `wad-cast-${digits}`;
  return (
    <svg className="ball" viewBox="0 0 100 100" aria-hidden="true" width={size} height={size}>
      <defs>
        <clipPath id={clip}>
          <polygon points={shape.silhouette} />
        </clipPath>
        <radialGradient id={shade} cx="34%" cy="28%" r="78%">
          <stop offset="45%" stopColor="rgba(255,255,255,0)" />
          <stop offset="100%" stopColor="rgba(120,104,76,.34)" />
        </radialGradient>
        <radialGradient id={cast} cx="50%" cy="50%" r="50%">
          <stop offset="35%" stopColor="rgba(20,14,6,.34)" />
          <stop offset="100%" stopColor="rgba(20,14,6,0)" />
        </radialGradient>
      </defs>
      <ellipse cx="50" cy="90" rx="37" ry="12" fill={`url(#${cast})`} />
      <g clipPath={`url(#${clip})`}>
        <polygon points={shape.silhouette} fill="#f8f4e9" />
        {shape.facets.map((facet, i) => (
          <polygon key={`f${i}`} points={facet.points} fill={facet.fill} />
        ))}
        {shape.ink.map((stroke, i) => (
          <rect
            key={`i${i}`}
            x={stroke.x}
            y={stroke.y}
            width={stroke.w}
            height={0.75}
            fill="rgba(44,37,27,.34)"
            transform={`rotate(${stroke.angle.toFixed(0)} ${stroke.x.toFixed(1)} ${stroke.y.toFixed(1)})`}
          />
        ))}
        {shape.creases.map((crease, i) => (
          <path
            key={`c${i}`}
            d={crease.d}
            fill="none"
            stroke="rgba(96,82,58,1)"
            strokeWidth={crease.width}
            strokeOpacity={crease.opacity}
            strokeLinecap="round"
          />
        ))}
        <polygon points={shape.silhouette} fill={`url(#${shade})`} style={{ mixBlendMode: 'multiply' }} />
      </g>
    </svg>
  );
}
