export const BALL_CENTRE = 50;

export interface Point {
  x: number;
  y: number;
}

export interface Facet {
  points: string;
  fill: string;
}

export interface Crease {
  d: string;
  width: number;
  opacity: number;
}

export interface InkStroke {
  x: number;
  y: number;
  w: number;
  angle: number;
}

export interface BallShape {
  silhouette: string;
  facets: Facet[];
  creases: Crease[];
  ink: InkStroke[];
}

/** The Mulberry32 generator: numbers in [0, 1) from a 32-bit state. */
export function mulberry32(seed: number): () => number {
  let state = seed | 0;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function pointsAttr(points: readonly Point[]): string {
  return points.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(' ');
}

const TAU = Math.PI * 2;

/** The ball drawing for a seed in its 100 × 100 box; the same seed always gives the same shape. */
export function buildBallShape(seed: number): BallShape {
  const r = mulberry32(Math.floor(seed * 1000000) + 7);
  const c = BALL_CENTRE;

  const outline: Point[] = [];
  for (let i = 0; i < 19; i++) {
    const angle = (i / 19) * TAU + (r() - 0.5) * 0.1;
    const bulge = r() < 0.18 ? 1.1 : 1;
    const radius = Math.min(47, (40 + r() * 5) * bulge);
    outline.push({ x: c + Math.cos(angle) * radius, y: c + Math.sin(angle) * radius });
  }

  const facets: Facet[] = [];
  for (let f = 0; f < 13; f++) {
    const n = r() < 0.55 ? 3 : 4;
    const base = r() * TAU;
    const corners: Point[] = [];
    for (let k = 0; k < n; k++) {
      const angle = base + (k / n) * TAU + (r() - 0.5) * 1.2;
      const radius = 12 + r() * 62;
      corners.push({ x: c + Math.cos(angle) * radius, y: c + Math.sin(angle) * radius });
    }
    const mx = corners.reduce((sum, p) => sum + p.x, 0) / n;
    const my = corners.reduce((sum, p) => sum + p.y, 0) / n;
    const light = (c - mx + (c - my)) / 88 + (r() - 0.5) * 0.55;
    const fill =
      light > 0
        ? `rgba(255,255,253,${Math.min(0.62, 0.12 + light * 0.46).toFixed(3)})`
        : `rgba(122,106,78,${Math.min(0.3, 0.04 - light * 0.24).toFixed(3)})`;
    facets.push({ points: pointsAttr(corners), fill });
  }

  const creases: Crease[] = [];
  for (let i = 0; i < 9; i++) {
    const d = r() * TAU;
    const len = 11 + r() * 19;
    const s = r() * 32;
    const a = r() * TAU;
    const x0 = c + Math.cos(a) * s;
    const y0 = c + Math.sin(a) * s;
    const b = (r() - 0.5) * 12;
    const mid = `${(x0 + Math.cos(d) * len * 0.5 + b * 0.2).toFixed(1)},${(y0 + Math.sin(d) * len * 0.5 - b * 0.2).toFixed(1)}`;
    const end = `${(x0 + Math.cos(d) * len).toFixed(1)},${(y0 + Math.sin(d) * len).toFixed(1)}`;
    const width = 0.5 + r() * 0.7;
    const opacity = 0.1 + r() * 0.16;
    creases.push({ d: `M${x0.toFixed(1)},${y0.toFixed(1)} L${mid} L${end}`, width, opacity });
  }

  const ink: InkStroke[] = [];
  for (let group = 0; group < 4; group++) {
    const g = r() * TAU;
    const distance = 6 + r() * 28;
    const gx = c + Math.cos(g) * distance;
    const gy = c + Math.sin(g) * distance;
    const slant = (r() - 0.5) * 110;
    const strokes = 2 + Math.floor(r() * 2);
    for (let j = 0; j < strokes; j++) {
      const x = gx + (r() - 0.5) * 5;
      const y = gy + j * (2.4 + r());
      const w = 3 + r() * 7;
      const angle = slant + (r() - 0.5) * 14;
      ink.push({ x, y, w, angle });
    }
  }

  return { silhouette: pointsAttr(outline), facets, creases, ink };
}
