// The view of an address that no route of the signed-in layout knows, and of a page the account
// may not see.
import { useNavigate } from 'react-router';
import { Button } from './button';
import { EmptyState } from './empty-state';
import { uiStrings } from '../strings/ui-strings';

export function NotFoundView() {
  const navigate = useNavigate();
  return (
    <EmptyState
      title={uiStrings.errors.routeNotFound}
      body={uiStrings.errors.routeNotFoundBody}
      action={<Button label={uiStrings.errors.goHome} onClick={() => navigate('/', { replace: true })} />}
    />
  );
}
