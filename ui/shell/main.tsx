import './styles/global.css';
import './kit/kit.css';
import { bootstrapPage } from './app/bootstrap';
import { MainApp } from './app/main-app';
import { WidgetApp } from '../capture/widget-app';

bootstrapPage({ MainApp, WidgetApp });
