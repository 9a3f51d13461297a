/** The notices about the saved list, in the page's own words. */
export const SAVE_FAILED = "Couldn't save — your list is only in this window. ";

export const openFailedNotice = (error: string) =>
  `Couldn't open your saved list: ${error}. Nothing has been changed on disk.`;

export const setAsideNotice = (reason: string, place: string) =>
  `Couldn't read your saved list (${reason}). The old copy is kept at ${place}.`;

export const setAsideFailedNotice = (reason: string, error: string) =>
  `Couldn't read your saved list (${reason}), and couldn't set it aside either (${error}). It has been left untouched.`;

export const moveFailedNotice = (error: string) =>
  `Couldn't move your saved list out of browser storage: ${error}. It is still kept there.`;
