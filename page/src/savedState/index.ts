export { errorText } from './errorText';
export { loadInitialState, SAMPLE_ITEMS, type InitialLoad } from './loadInitialState';
export { SAVE_FAILED, saveState } from './saveState';
export { savedText } from './savedText';
export {
  BrowserSaveMoveError,
  migrateBrowserSave,
  quarantineSaved,
  readSaved,
  STORAGE_KEY,
  writeSaved,
} from './storage';
export { useSaving } from './useSaving';
export { useStartupLoad } from './useStartupLoad';
