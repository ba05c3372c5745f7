// Screens that other parts of the application draw; until they are mounted here each route shows
// only its name, so the frame's routes and navigation can be walked end to end.
import { useNavigate, useParams } from 'react-router';
import { Button } from '../kit/button';
import { EmptyState } from '../kit/empty-state';
import { uiStrings } from '../strings/ui-strings';

export function ScreenPlaceholder({ name }: { name: string }) {
  const { id } = useParams();
  return <section data-screen={name} data-screen-id={id} aria-label={name} />;
}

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
