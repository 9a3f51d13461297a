import type { Mood } from '../model';

/** The mascot's face for each mood that has one; the empty tillet shows none. */
export const KAOMOJI: Readonly<Record<Exclude<Mood, 'empty'>, string>> = {
  sad: ' /)/)\n(\uFF61\u2022\u0301\uFE3F\u2022\u0300\uFF61)\n( \u3065\u3065',
  ok: ' /)/)\n(\uFF61\u2022\u3145\u2022\uFF61)\n( \u3065\u3065',
  happy: ' /)/)\n(\uFF61\u02C3 \u1D55 \u02C2\uFF61)\n( \u3065\u3065',
};

export const FOOTER_LINES: Readonly<Record<Mood, string>> = {
  empty: 'pomble is waiting for one small task.',
  sad: 'pomble is sad. please start something?',
  ok: 'pomble is hopeful. keep it going!',
  happy: 'yay! pomble is proud of you.',
};
