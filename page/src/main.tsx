import { StrictMode, useReducer, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { TilletView } from './components/TilletView';
import { appReducer, initialAppState } from './model';
import { inNativeShell } from './shellBridge';
import './styles/page.css';

// Development entry until the App root exists: the paper over the real reducer, with a notice bar.
function DevPaper() {
  const [state, dispatch] = useReducer(appReducer, undefined, initialAppState);
  const [notice, setNotice] = useState<string | null>(null);
  return (
    <div className="desk">
      <div className="stage">
        <div className="stage-main">
          <div className="stage-paper">
            <TilletView tillet={state.tillet} celebrating={state.celebrating} onNotice={setNotice} dispatch={dispatch} />
          </div>
        </div>
      </div>
      {notice && (
        <div className="notice" role="status">
          <span>{notice}</span>
          <button aria-label="Dismiss" onClick={() => setNotice(null)}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}

if (inNativeShell()) document.documentElement.setAttribute('data-shell', 'desktop');
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <DevPaper />
  </StrictMode>,
);
