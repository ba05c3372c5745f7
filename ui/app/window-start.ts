// Which window the page runs in, and the start of that window's own module: each window loads only
// what it shows (the main window its frame, the widget its card, the detection window an empty view).
import { currentWindowLabel, isDesktop } from '../base/bridge/shell';

export interface WindowStarts {
  /** The application frame of the main window (and of a plain browser). */
  main(): Promise<void>;
  /** The floating recording card of the widget window. */
  widget(): Promise<void>;
  /** The detection window, which is declared but shows nothing: its prompt is drawn in the main window. */
  detection(): Promise<void>;
}

function readWindowLabel(): string | null {
  if (!isDesktop()) return null;
  try {
    return currentWindowLabel();
  } catch (error) {
    console.error('window_label_unavailable', error);
    return null;
  }
}

/** The element that a window's view is drawn in. */
export function pageRootElement(): HTMLElement {
  const container = document.getElementById('root');
  if (container == null) throw new Error('Missing #root element');
  return container;
}

/** Marks the document for its window and starts that window's module. */
export function startWindowPage(starts: WindowStarts): Promise<void> {
  const root = document.documentElement;
  root.setAttribute('dir', 'rtl');
  root.setAttribute('lang', 'he');
  const label = readWindowLabel();
  if (label === 'widget' || label === 'detection') {
    root.setAttribute('data-window-role', label);
    return starts[label]();
  }
  return starts.main();
}
