// One user's page in the operator area: who they are and their counts.
import { useQuery } from '@tanstack/react-query';
import { ArrowRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { Link, useParams } from 'react-router';
import { NotFoundView } from '../base/kit/not-found-view';
import { Alert } from '../base/kit/alert';
import { Card } from '../base/kit/card';
import { LoadingState } from '../base/kit/loading-state';
import { LtrNumber } from '../base/kit/ltr-number';
import { PageHeader } from '../base/kit/page-header';
import { formatDate } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import type { OperatorUser } from '../base/api/records';
import { loadFailureText } from './load-failure';
import { useIsOperator } from './operator-access';
import { formatCount, systemLabel } from './operator-figures';
import { operatorUserQuery } from './operator-queries';
import '../meetings/meetings.css';
import './admin.css';

const texts = uiStrings.admin;

function UserFigures({ user }: { user: OperatorUser }) {
  const rows: [string, ReactNode][] = [
    [texts.hostOs, systemLabel(user.host_os)],
    [texts.meetingsReady, <LtrNumber key="ready">{formatCount(user.meetings_ready)}</LtrNumber>],
    [texts.meetingsTotal, <LtrNumber key="total">{formatCount(user.meetings_total)}</LtrNumber>],
  ];
  if (user.last_sign_in_at) rows.push([texts.lastSignIn, formatDate(user.last_sign_in_at)]);
  return (
    <Card className="operator-box">
      <table className="operator-box-table">
        <caption className="operator-box-title">{texts.userStats}</caption>
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}

function UserContent({ id }: { id: string }) {
  const user = useQuery(operatorUserQuery(id));
  const data = user.data;
  let content;
  if (user.error) content = <Alert tone="error" title={loadFailureText(user.error, { forbidden: texts.forbidden, notFound: texts.userMissing, otherwise: texts.loadFailed })} />;
  else if (data) content = <UserFigures user={data} />;
  else if (user.isFetching) content = <LoadingState />;
  return (
    <div className="operator-page" data-screen="admin-user">
      <Link to="/admin" className="back-link">
        <ArrowRight size={18} aria-hidden="true" />
        {texts.backToUsers}
      </Link>
      {data && <PageHeader title={<bdi>{data.display_name || texts.unnamed}</bdi>} subtitle={<bdi dir="ltr">{data.email || data.id}</bdi>} />}
      {content}
    </div>
  );
}

export function OperatorUserPage() {
  const { id = '' } = useParams();
  return useIsOperator() ? <UserContent id={id} /> : <NotFoundView />;
}
