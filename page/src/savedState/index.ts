export { errorText } from './errorText';
export { loadInitialState, SAMPLE_ITEMS, type InitialLoad, type SavingStart } from './loadInitialState';
export { SAVE_FAILED } from './notices';
export { makeSaver, type Save } from './saveState';
export { savedText } from './savedText';
export {
  BrowserSaveMoveError,
  migrateBrowserSave,
  quarantineSaved,
  readSaved,
  setAsideStored,
  STORAGE_KEY,
  writeSaved,
} from './storage';
export { useSaving } from './useSaving';
export { useStartupLoad } from './useStartupLoad';
