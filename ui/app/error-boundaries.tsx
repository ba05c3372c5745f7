import { Component, type ErrorInfo, type ReactNode } from 'react';
import { bridge } from '../base/bridge/bridge';
import { reportWidgetError } from '../base/bridge/events';
import { isDesktop } from '../base/bridge/shell';
import { Button } from '../base/kit/button';
import { Card } from '../base/kit/card';
import { uiStrings } from '../base/strings/ui-strings';
import { FirstScreenMark } from './first-screen';

const LOGGED_DETAIL_LIMIT = 1500;

function messageOf(error: Error): string {
  return error.message || error.name || 'render_error';
}

interface AppErrorState {
  failed: boolean;
  message: string;
}

/** Catches render errors of the main and detection windows: logs them and offers a reload. */
export class AppErrorBoundary extends Component<{ children: ReactNode }, AppErrorState> {
  state: AppErrorState = { failed: false, message: '' };

  static getDerivedStateFromError(error: Error): AppErrorState {
    return { failed: true, message: messageOf(error) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    const detail = `${error.name}: ${error.message}${info.componentStack ?? ''}`;
    console.error('render_error', detail);
    if (!isDesktop()) return;
    bridge.appendDebugLog(`render_error ${detail.slice(0, LOGGED_DETAIL_LIMIT)}`).catch(() => {});
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="app-crash">
        <FirstScreenMark />
        <Card className="app-crash-card">
          <h1 className="app-crash-title">{uiStrings.errors.crashTitle}</h1>
          <p className="app-crash-body">{uiStrings.errors.crashBody}</p>
          {this.state.message !== '' && (
            <p className="app-crash-message" dir="ltr">
              {this.state.message}
            </p>
          )}
          <Button onClick={() => window.location.reload()} label={uiStrings.errors.reload} />
        </Card>
      </div>
    );
  }
}

/** Catches render errors of the widget: tells the main window, hides the widget, paints nothing. */
export class WidgetErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: Error): void {
    console.error('widget_render_error', error.name, error.message);
    if (!isDesktop()) return;
    reportWidgetError({ message: error.message || error.name }).catch(() => {});
    bridge.setWidgetVisible(false).catch(() => {});
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return <div className="widget-crashed" role="status" aria-label={uiStrings.errors.widgetCrashed} />;
  }
}
