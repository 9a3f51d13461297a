import { useCallback, useEffect, useReducer, useState } from 'react';
import { flushSync } from 'react-dom';
import { HintsLine } from './components/HintsLine';
import { NoticeBar } from './components/NoticeBar';
import { PrinterStage } from './components/PrinterStage';
import { TilletView } from './components/TilletView';
import { appReducer, initialAppState, moodOf, readoutText } from './model';
import { makeQuitCoordinator } from './quitCoordinator';
import { startRegionReporter } from './regions/regionReporter';
import { useSavedList } from './savedState/useSavedList';
import { quitApp } from './shellBridge';
import { useCelebrationTimer } from './useCelebrationTimer';
import { useFocusOutOnWindowBlur } from './useFocusOutOnWindowBlur';
import { useReducedMotion } from './useReducedMotion';
import { useRollOverCheck } from './useRollOverCheck';
import { useShortcuts } from './useShortcuts';

// The blur commits a row being edited and adds the composer's text, each through its own action.
function blurFocused(): void {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement) focused.blur();
}

export function App() {
  const [state, dispatch] = useReducer(appReducer, undefined, initialAppState);
  const reduceMotion = useReducedMotion();
  const [notice, setNotice] = useState<string | null>(null);
  // The start-up load, then a save of every new state; `hydrated` once the load is in place.
  const { hydrated, pendingSave, saveAgain } = useSavedList(state, dispatch, setNotice);
  useRollOverCheck(hydrated, state.tillet, dispatch);
  useEffect(() => startRegionReporter(), []);
  useCelebrationTimer(state.celebrating, dispatch);
  // Another window taking the focus commits an open edit and the composer's text, in every engine.
  useFocusOutOnWindowBlur();

  const onThrowAway = useCallback(() => dispatch({ type: 'throwAway' }), []);
  const onFold = useCallback(() => {
    blurFocused();
    dispatch({ type: 'fold' });
  }, []);
  const [onQuit] = useState(() =>
    makeQuitCoordinator({
      commitFocused: () => flushSync(blurFocused),
      latestSave: () => pendingSave.current,
      saveAgain,
      quit: quitApp,
    }),
  );
  useShortcuts(dispatch, onFold);

  const items = state.tillet.items;
  return (
    <div className="desk">
      <PrinterStage
        complete={moodOf(items) === 'happy'}
        printKey={state.tillet.startedAt}
        folded={state.folded}
        hydrated={hydrated}
        summary={readoutText(items)}
        reduceMotion={reduceMotion}
        onThrowAway={onThrowAway}
        onFold={onFold}
        onQuit={onQuit}
      >
        <TilletView tillet={state.tillet} celebrating={state.celebrating} onNotice={setNotice} dispatch={dispatch} />
      </PrinterStage>
      {notice && <NoticeBar text={notice} onDismiss={() => setNotice(null)} />}
      {!state.folded && <HintsLine />}
    </div>
  );
}
