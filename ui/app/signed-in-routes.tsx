// The signed-in screens and their routes, loaded once someone is signed in.
import { Navigate, Route, Routes } from 'react-router';
import { AccountDeletionPage } from '../account/account-deletion-page';
import { DELETE_ACCOUNT_PATH } from '../account/account-deletion-rules';
import { DialogPreviews } from './dialog-previews';
import { EntitiesPage } from '../meetings/entities/entities-page';
import { EntityPage } from '../meetings/entities/entity-page';
import { HomeAudioCheck } from './home-audio-check';
import { HomePage } from '../meetings/list/home-page';
import { ImportPage } from '../capture/import/import-page';
import { MeetingDetailPage } from '../meetings/detail/meeting-detail-page';
import { NotFoundView } from '../base/kit/not-found-view';
import { OperatorPage } from '../admin/operator-page';
import { OperatorUserPage } from '../admin/operator-user-page';
import { ProcessingPage } from '../meetings/processing/processing-page';
import { SampleMeetingPage } from '../meetings/sample/sample-meeting-page';
import { SettingsPage } from './settings/settings-page';
import { AppShell } from './app-shell';

const REDIRECTED_HOME = [
  '/signin',
  '/signup',
  '/verify-email',
  '/auth/*',
  '/callback',
  '/open-app',
  '/meetings',
  '/search',
  '/questions',
  '/search-and-questions',
  '/global-search',
  '/global-questions',
];

export function SignedInRoutes() {
  return (
    <Routes>
      <Route element={<AppShell />}>
        <Route index element={<HomePage AudioCheckOffer={HomeAudioCheck} />} />
        <Route path="/meetings/:id" element={<MeetingDetailPage />} />
        <Route path="/sample-meeting" element={<SampleMeetingPage />} />
        <Route path="/processing/:id?" element={<ProcessingPage />} />
        <Route path="/entities" element={<EntitiesPage />} />
        <Route path="/entities/:id" element={<EntityPage />} />
        <Route path="/settings" element={<SettingsPage />} />
        <Route path="/admin" element={<OperatorPage dialogPreviews={<DialogPreviews />} />} />
        <Route path="/admin/users/:id" element={<OperatorUserPage />} />
        <Route path="/stats" element={<Navigate to="/admin" replace />} />
        <Route path={DELETE_ACCOUNT_PATH} element={<AccountDeletionPage />} />
        <Route path="/import" element={<ImportPage />} />
        {REDIRECTED_HOME.map((path) => (
          <Route key={path} path={path} element={<Navigate to="/" replace />} />
        ))}
        <Route path="*" element={<NotFoundView />} />
      </Route>
    </Routes>
  );
}

