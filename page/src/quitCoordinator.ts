export interface QuitParts {
  /** Commits an open edit or composer text and renders the result, so its save has started. */
  commitFocused: () => void;
  /** The outcome of the latest save made so far. */
  latestSave: () => Promise<boolean>;
  quit: () => Promise<void>;
}

/** Quits after the paper has printed in, and only when the latest save has succeeded. */
export function makeQuitCoordinator(parts: QuitParts): (printIn: () => Promise<void>) => Promise<void> {
  return async (printIn) => {
    parts.commitFocused();
    await printIn();
    if (await parts.latestSave()) await parts.quit();
  };
}
