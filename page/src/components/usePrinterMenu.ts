import { useCallback, type MouseEvent } from 'react';
import { inNativeShell } from '../shellBridge';
import { showPrinterMenu, type PrinterMenuEntry } from './printerMenu';
import type { StagePhase } from './useCrumpleAndThrow';

export interface PrinterMenuParts {
  phase: StagePhase;
  folded: boolean;
  fold: () => void;
  quitFlow: () => void;
}

/**
 * The printer bar's context-menu handler: inside the shell it keeps the web view's own menu away and shows the
 * printer's menu (folding, in the tillet phase only, then quitting); in a plain browser the web view's menu stays.
 */
export function usePrinterMenu({ phase, folded, fold, quitFlow }: PrinterMenuParts): (e: MouseEvent) => void {
  return useCallback(
    (e: MouseEvent) => {
      if (!inNativeShell()) return;
      e.preventDefault();
      const entries: PrinterMenuEntry[] = [];
      if (phase === 'tillet') entries.push({ text: folded ? 'Unfold the list' : 'Fold the list away', action: fold });
      entries.push({ text: 'Quit Quillet', action: quitFlow });
      void showPrinterMenu(entries);
    },
    [phase, folded, fold, quitFlow],
  );
}
