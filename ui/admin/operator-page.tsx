// The operator area's main page: the statistics, the users, and the two preview benches. Anyone who
// is not an operator gets the not-found view and none of this data is asked for.
import { useQuery } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';
import { NotFoundView } from '../base/kit/not-found-view';
import { Button } from '../base/kit/button';
import { PageHeader } from '../base/kit/page-header';
import { uiStrings } from '../base/strings/ui-strings';
import { InstallerPreview } from './installer-preview';
import { useIsOperator } from './operator-access';
import { operatorUsersQuery } from './operator-queries';
import { OperatorStatsPanel } from './operator-stats-panel';
import { OperatorUsers } from './operator-users';
import './admin.css';

function OperatorContent({ dialogPreviews }: OperatorPageProps) {
  const users = useQuery(operatorUsersQuery());
  const texts = uiStrings.admin;
  return (
    <div className="operator-page" data-screen="admin">
      <PageHeader
        title={texts.title}
        subtitle={texts.subtitle}
        actions={
          <Button
            variant="secondary"
            label={texts.refresh}
            icon={<RefreshCw size={18} aria-hidden="true" className={users.isFetching ? 'animate-spin' : undefined} />}
            onClick={() => void users.refetch()}
          />
        }
      />
      <OperatorStatsPanel />
      <OperatorUsers users={users} />
      <div className="operator-benches">
        {dialogPreviews}
        <InstallerPreview />
      </div>
    </div>
  );
}

export interface OperatorPageProps {
  /** The preview bench of the application's dialogs, which the app composes from every feature's dialogs. */
  dialogPreviews: ReactNode;
}

export function OperatorPage({ dialogPreviews }: OperatorPageProps) {
  return useIsOperator() ? <OperatorContent dialogPreviews={dialogPreviews} /> : <NotFoundView />;
}
