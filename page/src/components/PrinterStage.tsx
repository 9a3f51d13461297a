import { useCallback, useId, useLayoutEffect, useRef, useState, type PointerEvent, type ReactNode } from 'react';
import { preloadWindowModule, startWindowDrag } from '../shellBridge';
import { SHORTCUT_LABELS } from '../useShortcuts';
import { BALL_SIZE_PX, PaperBall } from './PaperBall';
import { PAPER_LAYER_CLASS, playPrint, resetPaperStyle } from './printAnimation';
import { useCrumpleAndThrow, type StagePhase } from './useCrumpleAndThrow';
import { useFoldStep } from './useFoldStep';
import { usePrinterMenu } from './usePrinterMenu';
import { useQuitFlow } from './useQuitFlow';

export interface PrinterStageProps {
  complete: boolean;
  printKey: string;
  folded: boolean;
  hydrated: boolean;
  summary: string;
  reduceMotion: boolean;
  onThrowAway: () => void;
  onFold: (...ignored: unknown[]) => void;
  onQuit: (printIn: () => Promise<void>) => Promise<void>;
  children: ReactNode;
}

const stopEvent = (e: { stopPropagation(): void }) => e.stopPropagation();

/** The printer bar with the paper hanging out of it, the scrunch button and the paper ball. */
export function PrinterStage(props: PrinterStageProps) {
  const { complete, printKey, folded, hydrated, summary, reduceMotion, onFold, onQuit, children } = props;
  const [phase, setPhase] = useState<StagePhase>('tillet');
  const [ballSeed, setBallSeed] = useState(() => Math.random());

  const mainRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const gripRef = useRef<HTMLButtonElement>(null);
  const displacementRef = useRef<SVGFEDisplacementMapElement>(null);
  const crumpleFilterId = `crumple-${useId().replace(/[^A-Za-z0-9]/g, '')}`;

  const lastPrintKey = useRef(printKey);

  const { ballHome, crumple, throwBall, ballPointerDown } = useCrumpleAndThrow({
    hostRef,
    mainRef,
    gripRef,
    displacementRef,
    filterId: crumpleFilterId,
    reduceMotion,
    onThrowAway: props.onThrowAway,
    setPhase,
    setBallSeed,
  });

  useLayoutEffect(() => {
    preloadWindowModule();
  }, []);

  // A layout effect, so that a reset paper is measured by the region reporter's next frame.
  useLayoutEffect(() => {
    if (printKey === lastPrintKey.current) return;
    lastPrintKey.current = printKey;
    const host = hostRef.current;
    if (!host) return;
    resetPaperStyle(host, displacementRef.current);
    if (!reduceMotion && !folded) playPrint(host, 'out');
  }, [printKey, reduceMotion]);

  const shownFolded = useFoldStep({ hostRef, displacementRef, folded, hydrated, reduceMotion });

  const quitFlow = useQuitFlow({ hostRef, phase, shownFolded, reduceMotion, onQuit });

  // What the latest render saw, for the callback that keeps one identity for the stage's life.
  const latest = useRef({ onFold });
  useLayoutEffect(() => {
    latest.current = { onFold };
  });
  const fold = useCallback(() => latest.current.onFold(), []);

  const onBarPointerDown = (e: PointerEvent) => {
    if (e.button === 0) startWindowDrag();
  };
  const onBarDoubleClick = () => {
    if (phase === 'tillet') fold();
  };
  const onBarContextMenu = usePrinterMenu({ phase, folded, fold, quitFlow });

  return (
    <div className="stage">
      <svg className="crumple-defs" aria-hidden="true">
        <filter id={crumpleFilterId} x="-25%" y="-25%" width="150%" height="150%" colorInterpolationFilters="sRGB">
          <feTurbulence type="fractalNoise" baseFrequency="0.011 0.018" numOctaves={4} seed={7} result="wrinkle" />
          <feDisplacementMap
            ref={displacementRef}
            in="SourceGraphic"
            in2="wrinkle"
            scale="0"
            xChannelSelector="R"
            yChannelSelector="G"
          />
        </filter>
      </svg>
      <div className="stage-main" ref={mainRef}>
        <div
          className="printer"
          data-shell-drag-region="true"
          onPointerDown={onBarPointerDown}
          onDoubleClick={onBarDoubleClick}
          onContextMenu={onBarContextMenu}
        >
          <div className="printer-lip" />
          <div className="printer-slot" />
          {phase === 'tillet' && (
            <button
              type="button"
              className="fold-toggle"
              aria-expanded={!folded}
              aria-label={folded ? 'Unfold the list' : 'Fold the list away'}
              title={folded ? `unfold (${SHORTCUT_LABELS.fold})` : `fold away (${SHORTCUT_LABELS.fold})`}
              onClick={fold}
              onPointerDown={stopEvent}
            >
              <svg viewBox="0 0 10 6" aria-hidden="true">
                <path d={folded ? 'M1 1h8L5 5z' : 'M1 5h8L5 1z'} />
              </svg>
            </button>
          )}
          <button
            type="button"
            className="power"
            aria-label="Quit Quillet"
            title={`quit (${SHORTCUT_LABELS.quit})`}
            onClick={quitFlow}
            onPointerDown={stopEvent}
            onDoubleClick={stopEvent}
          >
            <svg viewBox="0 0 12 12" aria-hidden="true">
              <path d="M6 1.4v4.4M3.5 3.3a3.9 3.9 0 1 0 5 0" />
            </svg>
          </button>
          {shownFolded && <div className="printer-readout">{summary}</div>}
        </div>
        <div
          className="stage-paper"
          ref={hostRef}
          data-crumpling={phase === 'crumpling' ? 'true' : undefined}
          data-gone={phase === 'ball' ? 'true' : undefined}
          data-folded={shownFolded ? 'true' : undefined}
        >
          <div className={PAPER_LAYER_CLASS}>{children}</div>
        </div>
        {complete && phase === 'tillet' && !folded && (
          <button type="button" className="toss" onClick={() => void crumple()}>
            scrunch it up
          </button>
        )}
        {phase === 'ball' && (
          <button
            type="button"
            className="ball-grip"
            ref={gripRef}
            aria-label="Throw this tillet away"
            style={{ left: `${ballHome.current.x}px`, top: `${ballHome.current.y}px` }}
            onPointerDown={ballPointerDown}
            onClick={(e) => {
              if (e.detail === 0) void throwBall();
            }}
          >
            <PaperBall seed={ballSeed} size={BALL_SIZE_PX} />
          </button>
        )}
      </div>
    </div>
  );
}
