// The detection window's page. The window is declared but shows nothing (its prompt is drawn in
// the main window), so its page draws an empty view without React and only keeps its look in step
// with the theme the other windows set.
import { startThemeSync } from '../base/theme/theme';
import { pageRootElement } from './window-start';

export function startDetectionWindow(): void {
  const view = document.createElement('div');
  view.className = 'detection-window';
  pageRootElement().replaceChildren(view);
  void startThemeSync();
}
