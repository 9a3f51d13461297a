import { describe, expect, it } from 'vitest';
import { BALL_CENTRE, buildBallShape, mulberry32, pointsAttr } from './ballShape';

describe('mulberry32', () => {
  it('gives the published sequence for seed 1', () => {
    const next = mulberry32(1);
    expect([next(), next(), next()]).toEqual([0.6270739405881613, 0.002735721180215478, 0.5274470399599522]);
  });

  it('stays in [0, 1) and wraps its 32-bit state', () => {
    const next = mulberry32(0xffffffff);
    for (let i = 0; i < 1000; i++) {
      const v = next();
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThan(1);
    }
  });
});

describe('pointsAttr', () => {
  it('writes one decimal, comma inside a point, space between points', () => {
    expect(
      pointsAttr([
        { x: 1, y: 2.26 },
        { x: 33.333, y: -0.04 },
      ]),
    ).toBe('1.0,2.3 33.3,-0.0');
  });
});

describe('buildBallShape', () => {
  it('is deterministic for a seed and differs between seeds', () => {
    expect(buildBallShape(0.123456)).toEqual(buildBallShape(0.123456));
    expect(buildBallShape(0.123456)).not.toEqual(buildBallShape(0.654321));
  });

  it('seeds the generator with floor(seed × 10⁶) + 7 and draws the outline first', () => {
    const r = mulberry32(123456 + 7);
    const angle = (r() - 0.5) * 0.1;
    const bulge = r() < 0.18 ? 1.1 : 1;
    const radius = Math.min(47, (40 + r() * 5) * bulge);
    const first = pointsAttr([
      { x: BALL_CENTRE + Math.cos(angle) * radius, y: BALL_CENTRE + Math.sin(angle) * radius },
    ]);
    expect(buildBallShape(0.123456).silhouette.split(' ')[0]).toBe(first);
  });

  it.each([0, 0.5, 0.999999, 0.0421337])('has the fixed number of parts, inside the box (seed %s)', (seed) => {
    const shape = buildBallShape(seed);
    const outline = shape.silhouette.split(' ').map((p) => p.split(',').map(Number) as [number, number]);
    expect(outline).toHaveLength(19);
    for (const [x, y] of outline) expect(Math.hypot(x - 50, y - 50)).toBeLessThanOrEqual(47.06);
    expect(shape.facets).toHaveLength(13);
    for (const facet of shape.facets) {
      expect([3, 4]).toContain(facet.points.split(' ').length);
      expect(facet.fill).toMatch(/^rgba\((255,255,253|122,106,78),\d\.\d{3}\)$/);
    }
    expect(shape.creases).toHaveLength(9);
    for (const crease of shape.creases)
      expect(crease.d).toMatch(/^M-?[\d.]+,-?[\d.]+ L-?[\d.]+,-?[\d.]+ L-?[\d.]+,-?[\d.]+$/);
    expect(shape.ink.length).toBeGreaterThanOrEqual(8);
    expect(shape.ink.length).toBeLessThanOrEqual(12);
  });
});
