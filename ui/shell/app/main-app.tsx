import { AppLogo } from '../kit/app-logo';
import { uiStrings } from '../strings/ui-strings';

/** The main window's view until the application frame takes its place: the product's mark. */
export function MainApp() {
  return (
    <main className="main-app-placeholder">
      <AppLogo />
      <h1>{uiStrings.brand.name}</h1>
    </main>
  );
}
