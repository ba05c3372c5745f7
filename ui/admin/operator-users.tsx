// The users list: a system filter and a search over what the service returned, and a table whose
// rows open a user's page.
import type { UseQueryResult } from '@tanstack/react-query';
import { type KeyboardEvent, useState } from 'react';
import { useNavigate } from 'react-router';
import { Alert } from '../base/kit/alert';
import { Field } from '../base/kit/field';
import { LoadingState } from '../base/kit/loading-state';
import { LtrNumber } from '../base/kit/ltr-number';
import { Select } from '../base/kit/select';
import { TextInput } from '../base/kit/text-input';
import { formatDate, formatText } from '../base/strings/format';
import { uiStrings } from '../base/strings/ui-strings';
import type { OperatorUser } from '../base/api/records';
import { loadFailureText } from './load-failure';
import { filterUsers, formatCount, OPERATOR_SYSTEMS, type SystemFilter, systemLabel } from './operator-figures';

const texts = uiStrings.admin;
const COLUMNS = [texts.name, texts.email, texts.hostOs, texts.meetingsReady, texts.created];
const SYSTEM_OPTIONS = [{ value: 'all', label: texts.hostOsAll }, ...OPERATOR_SYSTEMS.map((system) => ({ value: system, label: systemLabel(system) }))];

export const operatorUserPath = (id: string) => `/admin/users/${encodeURIComponent(id)}`;

function UserRow({ user }: { user: OperatorUser }) {
  const navigate = useNavigate();
  const open = () => navigate(operatorUserPath(user.id));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    open();
  };
  return (
    <tr className="operator-user-row" tabIndex={0} onClick={open} onKeyDown={onKeyDown}>
      <td>
        <bdi>{user.display_name || texts.unnamed}</bdi>
      </td>
      <td>
        <bdi dir="ltr">{user.email || '-'}</bdi>
      </td>
      <td>{systemLabel(user.host_os)}</td>
      <td>
        <LtrNumber>{formatCount(user.meetings_ready)}</LtrNumber>
      </td>
      <td>{formatDate(user.created_at)}</td>
    </tr>
  );
}

function UsersTable({ users }: { users: OperatorUser[] }) {
  return (
    <>
      <p className="operator-showing" role="status">
        {users.length === 1 ? texts.showingOne : formatText(texts.showing, { count: formatCount(users.length) })}
      </p>
      <div className="operator-table-scroll">
        <table className="operator-users-table">
          <thead>
            <tr>
              {COLUMNS.map((column) => (
                <th key={column} scope="col">
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {users.length === 0 ? (
              <tr>
                <td colSpan={COLUMNS.length} className="operator-users-empty">
                  {texts.empty}
                </td>
              </tr>
            ) : (
              users.map((user) => <UserRow key={user.id} user={user} />)
            )}
          </tbody>
        </table>
      </div>
    </>
  );
}

export function OperatorUsers({ users }: { users: UseQueryResult<OperatorUser[]> }) {
  const [system, setSystem] = useState<SystemFilter>('all');
  const [search, setSearch] = useState('');
  let content;
  if (users.error) content = <Alert tone="error" title={loadFailureText(users.error, { forbidden: texts.forbidden, otherwise: texts.loadFailed })} />;
  else if (users.isPending) content = <LoadingState />;
  else content = <UsersTable users={filterUsers(users.data, system, search)} />;
  return (
    <section className="operator-users" aria-labelledby="operator-users-title">
      <h2 id="operator-users-title" className="operator-section-title">
        {texts.users}
      </h2>
      <div className="operator-users-filters">
        <Field label={texts.hostOs}>
          {(id) => <Select id={id} value={system} options={SYSTEM_OPTIONS} onChange={(event) => setSystem(event.target.value as SystemFilter)} />}
        </Field>
        <TextInput
          type="search"
          className="operator-users-search"
          aria-label={texts.searchPlaceholder}
          placeholder={texts.searchPlaceholder}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      {content}
    </section>
  );
}
