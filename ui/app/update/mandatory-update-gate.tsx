// The mandatory update's dialog comes as a chunk of its own, loaded once the store first marks an
// available update mandatory; from then on it stays, and decides itself when it shows.
import { lazy, Suspense, useState } from 'react';
import { useStore } from 'zustand';
import { storeUpdateStore } from '../../update/store-update';

const MandatoryUpdateDialog = lazy(() => import('./mandatory-update-dialog').then((module) => ({ default: module.MandatoryUpdateDialog })));

/** Placed by the main frame in every state of the main window. */
export function MandatoryUpdateGate() {
  const asked = useStore(storeUpdateStore, (state) => state.status.mandatory && state.status.available);
  const [wanted, setWanted] = useState(asked);
  if (asked && !wanted) setWanted(true);
  if (!wanted) return null;
  return (
    <Suspense fallback={null}>
      <MandatoryUpdateDialog />
    </Suspense>
  );
}
