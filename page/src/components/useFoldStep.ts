import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { holdPaperLayer, playPrint, resetPaperStyle } from './printAnimation';

export interface FoldStepParts {
  /** The paper host. */
  hostRef: RefObject<HTMLElement | null>;
  /** The crumple filter's displacement primitive, reset with the paper. */
  displacementRef: RefObject<SVGElement | null>;
  folded: boolean;
  hydrated: boolean;
  reduceMotion: boolean;
}

/**
 * Folds the paper away into the printer and unfolds it when `folded` changes, and gives whether the
 * paper is hidden in the printer: set once a fold's print-in has ended, cleared as an unfold starts.
 * A change before the start-up load has finished, or under reduced motion, takes effect at once.
 */
export function useFoldStep({ hostRef, displacementRef, folded, hydrated, reduceMotion }: FoldStepParts): boolean {
  const [shownFolded, setShownFolded] = useState(folded);
  const lastFolded = useRef(folded);
  const lastHydrated = useRef(hydrated);
  // Cancels the step still pending: a fold's print-in, or an unfold's frame request.
  const pendingFold = useRef<(() => void) | null>(null);

  // A layout effect, so that a reset paper is measured by the region reporter's next frame.
  useLayoutEffect(() => {
    const sawHydrated = lastHydrated.current;
    lastHydrated.current = hydrated;
    if (folded === lastFolded.current) return;
    lastFolded.current = folded;
    pendingFold.current?.();
    pendingFold.current = null;

    const immediate = reduceMotion || !sawHydrated;
    const host = hostRef.current;
    if (!host) {
      setShownFolded(folded);
      return;
    }
    if (folded) {
      if (immediate) {
        setShownFolded(true);
        return;
      }
      let cancelled = false;
      const printIn = playPrint(host, 'in');
      printIn.finished.then(
        () => {
          if (cancelled) return;
          host.style.visibility = 'hidden';
          setShownFolded(true);
          printIn.cancel();
        },
        () => {},
      );
      pendingFold.current = () => {
        cancelled = true;
        printIn.cancel();
      };
      return;
    }
    resetPaperStyle(host, displacementRef.current);
    // The paper's layer is marked before the paper shows again, so that the sheet is painted straight into the
    // layer the print-out moves, not first into the page and again into a layer formed with the print-out.
    const releaseLayer = immediate ? null : holdPaperLayer(host);
    setShownFolded(false);
    if (!releaseLayer) return;
    const frame = requestAnimationFrame(() => {
      pendingFold.current = null;
      playPrint(host, 'out');
      releaseLayer();
    });
    pendingFold.current = () => {
      cancelAnimationFrame(frame);
      releaseLayer();
    };
  }, [folded, hydrated, reduceMotion]);

  useLayoutEffect(() => () => pendingFold.current?.(), []);

  return shownFolded;
}
