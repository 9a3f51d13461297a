export interface QuitParts {
  /** Commits an open edit or composer text and renders the result, so its save has started. */
  commitFocused: () => void;
  /** The outcome of the latest save made so far. */
  latestSave: () => Promise<boolean>;
  /** Makes the latest save again (it failed) and gives its outcome; a failure shows why. */
  saveAgain: () => Promise<boolean>;
  quit: () => Promise<void>;
}

/**
 * Quits after the paper has printed in, and only when the latest save has succeeded. A failed latest save is
 * made once more first (room may have come back on the disk since); when that fails too, its notice says why
 * the program stays.
 */
export function makeQuitCoordinator(parts: QuitParts): (printIn: () => Promise<void>) => Promise<void> {
  return async (printIn) => {
    parts.commitFocused();
    await printIn();
    if ((await parts.latestSave()) || (await parts.saveAgain())) await parts.quit();
  };
}
