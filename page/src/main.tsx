import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { inNativeShell } from './shellBridge';
import './styles/page.css';

if (inNativeShell()) document.documentElement.setAttribute('data-shell', 'desktop');
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
