// The main window's dialogs that only a signed-in user meets, and the live feed of the user's
// meetings: a chunk of their own, which a signed-out window never loads. Their open state lives in
// the frame, so an event that comes while this chunk loads still shows its dialog once it is here.
import type { WidgetDiscardRequest } from '../base/bridge/events';
import { DetectionPromptModal } from '../capture/detection-prompt';
import { DiscardRecordingDialog } from '../capture/discard-recording-dialog';
import { MeetingEndedPrompt } from '../capture/meeting-ended-prompt';
import { NewRecordingDialog } from '../capture/new-recording-dialog';
import { useLiveMeetingsChannel } from '../meetings/live/live-meetings-channel';

export interface SignedInOverlaysProps {
  profileId: string | null;
  meetingEndedOpen: boolean;
  /** The stop runs; the meeting-ended prompt shows progress. */
  finishing: boolean;
  onFinishMeeting(): void;
  onKeepRecording(): void;
  newRecordingOpen: boolean;
  onCloseNewRecording(): void;
  /** The discard that the widget asked the main window to confirm. */
  widgetDiscard: WidgetDiscardRequest | null;
  onCloseWidgetDiscard(): void;
}

export function SignedInOverlays(props: SignedInOverlaysProps) {
  useLiveMeetingsChannel(props.profileId);
  return (
    <>
      <DetectionPromptModal />
      <MeetingEndedPrompt open={props.meetingEndedOpen} finishing={props.finishing} onFinish={props.onFinishMeeting} onKeepRecording={props.onKeepRecording} />
      <NewRecordingDialog open={props.newRecordingOpen} onClose={props.onCloseNewRecording} />
      <DiscardRecordingDialog
        open={props.widgetDiscard !== null}
        onClose={props.onCloseWidgetDiscard}
        source="widget"
        elapsedSeconds={props.widgetDiscard?.elapsedSeconds ?? 0}
        wasPaused={props.widgetDiscard?.wasPaused ?? false}
      />
    </>
  );
}
