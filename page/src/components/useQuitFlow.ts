import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { takeOverWindowClose } from '../closeRequest';
import { playPrint } from './printAnimation';
import type { StagePhase } from './useCrumpleAndThrow';

export interface QuitFlowParts {
  /** The paper host, printed in while the App quits. */
  hostRef: RefObject<HTMLElement | null>;
  phase: StagePhase;
  shownFolded: boolean;
  reduceMotion: boolean;
  onQuit: (printIn: () => Promise<void>) => Promise<void>;
}

/**
 * The quit of the power button, the printer menu and the window manager's close, one at a time: hands the App's
 * quit a step that prints the paper in (when the paper shows in the tillet phase and motion is allowed), and
 * brings the paper back once the quit has settled without ending the program. The returned callback keeps one
 * identity for the stage's life.
 */
export function useQuitFlow(parts: QuitFlowParts): () => void {
  // What the latest render saw.
  const latest = useRef(parts);
  useLayoutEffect(() => {
    latest.current = parts;
  });
  const quitBusy = useRef(false);

  const quitFlow = useCallback(() => {
    if (quitBusy.current) return;
    quitBusy.current = true;
    const { hostRef, phase: phaseNow, shownFolded: hidden, reduceMotion: still } = latest.current;
    const host = hostRef.current;
    let printIn: Animation | null = null;
    const step = async () => {
      if (!host || hidden || still || phaseNow !== 'tillet') return;
      printIn = playPrint(host, 'in');
      await printIn.finished.catch(() => {});
    };
    let quitting: Promise<void>;
    try {
      quitting = latest.current.onQuit(step);
    } catch (err) {
      quitting = Promise.reject(err);
    }
    quitting
      .catch(() => {})
      .finally(() => {
        (printIn as Animation | null)?.cancel();
        quitBusy.current = false;
      });
  }, []);
  // Alt+F4 quits as the power button does: nothing typed is lost, and a failed save keeps the window open.
  useEffect(() => takeOverWindowClose(quitFlow), [quitFlow]);
  return quitFlow;
}
