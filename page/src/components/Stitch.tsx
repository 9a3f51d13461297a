export interface StitchProps {
  tone: 'pink' | 'teal';
  className?: string | undefined;
}

/** A stitched separator line. */
export function Stitch({ tone, className }: StitchProps) {
  return <div className={className ? `stitch ${className}` : 'stitch'} data-tone={tone} aria-hidden="true" />;
}
