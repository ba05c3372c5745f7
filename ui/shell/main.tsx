import './styles/global.css';
import './kit/kit.css';
import { bootstrapPage } from './app/bootstrap';
import { MainApp } from './app/main-app';

// The widget's recording card is drawn by the capture feature; until it is wired in, the widget
// window stays transparent.
function WidgetApp() {
  return null;
}

bootstrapPage({ MainApp, WidgetApp });
