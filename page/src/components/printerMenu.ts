import { inNativeShell, loadMenuModule } from '../shellBridge';

export interface PrinterMenuEntry {
  text: string;
  action: () => void;
}

/** Inside the shell, pops up a native menu of the entries at the pointer; failures show no menu. */
export async function showPrinterMenu(entries: readonly PrinterMenuEntry[]): Promise<void> {
  if (!inNativeShell()) return;
  try {
    const { Menu } = await loadMenuModule();
    const menu = await Menu.new({
      items: entries.map((entry, index) => ({
        id: `printer-${index}`,
        text: entry.text,
        action: () => entry.action(),
      })),
    });
    await menu.popup();
  } catch {
    // No menu, and nothing to tell: the bar works without it.
  }
}
