// The statistics: tiles of the main counts, then boxes of sign-up sources, systems and download
// methods, and when the service computed them.
import { useQuery } from '@tanstack/react-query';
import { ChartNoAxesColumn } from 'lucide-react';
import type { ReactNode } from 'react';
import { Alert } from '../base/kit/alert';
import { Card } from '../base/kit/card';
import { EmptyState } from '../base/kit/empty-state';
import { LoadingState } from '../base/kit/loading-state';
import { LtrNumber } from '../base/kit/ltr-number';
import { formatDate, formatText, formatTime } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import type { OperatorStats } from '../base/api/records';
import { loadFailureText } from './load-failure';
import { DOWNLOAD_METHODS, formatCount, systemFigures, systemLabel } from './operator-figures';
import { operatorStatsQuery } from './operator-queries';

const texts = uiStrings.stats;

function Tile({ label, value }: { label: string; value: number }) {
  return (
    <Card className="operator-tile">
      <p className="operator-tile-value">
        <LtrNumber>{formatCount(value)}</LtrNumber>
      </p>
      <p className="operator-tile-label">{label}</p>
    </Card>
  );
}

function FigureBox({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card className="operator-box">
      <table className="operator-box-table">
        <caption className="operator-box-title">{title}</caption>
        <tbody>{children}</tbody>
      </table>
    </Card>
  );
}

function FigureRow({ label, value, note }: { label: string; value: number; note?: ReactNode }) {
  return (
    <tr>
      <th scope="row">
        {label}
        {note && <span className="operator-box-note">{note}</span>}
      </th>
      <td>
        <LtrNumber>{formatCount(value)}</LtrNumber>
      </td>
    </tr>
  );
}

function Figures({ stats }: { stats: OperatorStats }) {
  const systems = stats.users_by_os ? systemFigures(stats) : null;
  return (
    <div className="operator-stats">
      <div className="operator-tiles">
        <Tile label={texts.usersTotal} value={stats.users_total} />
        <Tile label={texts.downloadsTotal} value={stats.downloads_total} />
        <Tile label={texts.meetingsReady} value={stats.meetings_ready} />
        <Tile label={texts.usersWeek} value={stats.users_last_7_days} />
      </div>
      <FigureBox title={texts.signupSource}>
        <FigureRow label={texts.website} value={stats.users_website} />
        <FigureRow label={texts.desktop} value={stats.users_desktop} />
        <FigureRow label={texts.unknown} value={stats.users_unknown_source} />
      </FigureBox>
      {systems && (
        <FigureBox title={texts.hostOs}>
          {systems.map((figure) => (
            <FigureRow
              key={figure.system}
              label={systemLabel(figure.system)}
              value={figure.users}
              note={
                <>
                  {texts.withoutReadyMeeting}: <LtrNumber>{formatCount(figure.count)}</LtrNumber> (<LtrNumber>{`${formatCount(figure.percent)}%`}</LtrNumber>)
                </>
              }
            />
          ))}
        </FigureBox>
      )}
      <FigureBox title={texts.downloadMethods}>
        {DOWNLOAD_METHODS.map(([method, label]) => (
          <FigureRow key={method} label={label} value={Object.hasOwn(stats.downloads_by_mode, method) ? stats.downloads_by_mode[method]! : 0} />
        ))}
      </FigureBox>
      <p className="operator-stats-time">
        {formatText(texts.updatedAt, { time: `${formatDate(stats.generated_at)} ${formatTime(stats.generated_at)}` })}
      </p>
    </div>
  );
}

export function OperatorStatsPanel() {
  const stats = useQuery(operatorStatsQuery());
  if (stats.error) return <Alert tone="error" title={loadFailureText(stats.error, { forbidden: texts.forbidden, otherwise: texts.loadFailed })} />;
  if (stats.isPending) return <LoadingState />;
  if (!stats.data) return <EmptyState icon={<ChartNoAxesColumn size={28} aria-hidden="true" />} title={texts.loadFailed} />;
  return <Figures stats={stats.data} />;
}
