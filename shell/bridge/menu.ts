import { invoke, listen, Resource, type ShellEvent } from './core';

export interface MenuItemOptions {
  id: string;
  text: string;
  action?: (id: string) => void;
}

export interface MenuOptions {
  items: MenuItemOptions[];
}

const MENU_EVENT = 'shell:menu';

// The pick event names only the item id, and the page builds a fresh menu for every popup, so a
// pick belongs to the menu shown last; without that, older menus with the same ids would run too.
let shown: Menu | null = null;
let listening: Promise<unknown> | null = null;

function onPick(e: ShellEvent<unknown>): void {
  const payload = e.payload;
  const id = typeof payload === 'object' && payload !== null ? (payload as { id?: unknown }).id : undefined;
  if (typeof id === 'string') shown?.run(id);
}

function listenForPicks(): Promise<unknown> {
  listening ??= listen(MENU_EVENT, onPick).catch((err: unknown) => {
    listening = null;
    throw err;
  });
  return listening;
}

export class Menu extends Resource {
  readonly #items: readonly MenuItemOptions[];

  private constructor(rid: number, items: readonly MenuItemOptions[]) {
    super(rid);
    this.#items = items;
  }

  /** Builds a native menu from the items, in order. */
  static async new(options: MenuOptions): Promise<Menu> {
    const items = options.items.map((item) => ({ ...item }));
    await listenForPicks();
    const rid = await invoke<number>('shell:menu|new', {
      items: items.map(({ id, text }) => ({ id, text })),
    });
    return new Menu(rid, items);
  }

  /** Shows the menu at the pointer over the current window. */
  async popup(): Promise<void> {
    const previous = shown;
    shown = this;
    // Picks of an older menu can no longer be delivered, so its native object is released now.
    if (previous && previous !== this) previous.close().catch(() => {});
    await invoke('shell:menu|popup', { rid: this.rid });
  }

  override async close(): Promise<void> {
    if (shown === this) shown = null;
    await super.close();
  }

  /** Runs the action of the item `id`; picks are delivered here by the shell's menu event. */
  run(id: string): void {
    this.#items.find((item) => item.id === id)?.action?.(id);
  }
}
