// Sign-out from the account settings: refused while a recording runs, confirmed while recordings
// still wait to be sent (they would go to whoever signs in next on this computer).
import { useRef, useState } from 'react';
import { quitBlocker } from '../capture';
import { Button } from '../base/kit/button';
import { ConfirmDialog } from '../base/kit/confirm-dialog';
import { Modal } from '../base/kit/modal';
import { uiStrings } from '../base/strings/ui-strings';
import { authStore } from '../auth';

type Asked = 'recording' | 'pending' | null;

async function signOutHere(): Promise<void> {
  try {
    await authStore.getState().signOut('local');
  } catch (error) {
    // The back end's local sign-out forgets the session even when the server is away; anything
    // else leaves the user signed in, which the unchanged screen shows.
    console.error('sign_out_failed', error);
  }
}

export function SignOutButton() {
  const [checking, setChecking] = useState(false);
  const [asked, setAsked] = useState<Asked>(null);
  const checkRunning = useRef(false);
  const texts = uiStrings.settings.account;

  const press = async () => {
    if (checkRunning.current) return;
    checkRunning.current = true;
    setChecking(true);
    try {
      const block = await quitBlocker();
      if (block === null) await signOutHere();
      else setAsked(block);
    } finally {
      checkRunning.current = false;
      setChecking(false);
    }
  };

  return (
    <>
      <Button variant="secondary" label={uiStrings.auth.signOut} loading={checking} onClick={() => void press()} />
      <Modal
        open={asked === 'recording'}
        title={texts.signOutRecordingTitle}
        body={texts.signOutRecordingBody}
        onClose={() => setAsked(null)}
        footer={<Button label={uiStrings.common.ok} onClick={() => setAsked(null)} />}
      />
      <ConfirmDialog
        open={asked === 'pending'}
        title={texts.signOutPendingTitle}
        body={texts.signOutPendingBody}
        confirmLabel={texts.signOutAnyway}
        onConfirm={() => {
          setAsked(null);
          void signOutHere();
        }}
        onCancel={() => setAsked(null)}
      />
    </>
  );
}
