// `meetingsApi`: the meetings' calls to the service, by one of three roads: the processing service's
// REST interface, a server function, or the back end's tables (meeting-tables.ts).
import { callAppAction, callMeetingProcess } from '../base/api/functions';
import type {
  AskReply,
  EntityMerge,
  ExportFormat,
  ExportResult,
  OutputType,
  PdfOptions,
  QuestionRequest,
  RegenerateVariant,
  WordFixCheck,
  WordFixRequest,
  WordFixResult,
} from '../base/api/records';
import { isLocalApi, meetingPath, post } from '../base/api/request';
import * as tables from './meeting-tables';

export const meetingsApi = {
  // Entities.
  listEntities: tables.listEntities,
  createEntity: tables.createEntity,
  updateEntity: tables.updateEntity,
  deleteEntity: (id: string) => callAppAction<void>({ action: 'delete_entity', entity_id: id }),
  mergeEntities: ({ source_id, target_id }: EntityMerge) => callAppAction<void>({ action: 'merge_entities', source_id, target_id }),

  // Meetings.
  listMeetings: tables.listMeetings,
  getMeeting: tables.getMeeting,
  updateMeeting: tables.updateMeeting,
  deleteMeeting: (id: string) => callAppAction<void>({ action: 'delete_meeting', meeting_id: id }),
  meetingStatus: tables.meetingStatus,
  retryMeeting: (id: string) => (isLocalApi() ? post(meetingPath(id, '/retry')) : callMeetingProcess<void>('retry', id)),

  // Transcript, word fixes and outputs.
  transcript: tables.transcript,
  updateSegment: tables.updateSegment,
  updateSpeaker: tables.updateSpeaker,
  checkWordFix: (meetingId: string, fix: WordFixRequest) => post<WordFixCheck>(meetingPath(meetingId, '/word-fix/check'), fix),
  applyWordFix: (meetingId: string, fix: WordFixRequest) => post<WordFixResult>(meetingPath(meetingId, '/word-fix'), fix),
  outputs: tables.outputs,
  updateOutput: tables.updateOutput,
  regenerateOutput: (meetingId: string, outputType: OutputType, variant: RegenerateVariant) =>
    post(meetingPath(meetingId, `/outputs/${encodeURIComponent(outputType)}/regenerate`), { variant }),
  regenerateAll: (meetingId: string) => post(meetingPath(meetingId, '/outputs/regenerate-all')),
  applySummaryTemplate: (meetingId: string) => post(meetingPath(meetingId, '/outputs/follow_up_message/apply-template')),

  // Questions.
  askMeeting: (meetingId: string, question: QuestionRequest) => post<AskReply>(meetingPath(meetingId, '/questions'), question),
  listThreads: tables.listThreads,
  thread: tables.thread,

  // Exports.
  createExport: (meetingId: string, format: ExportFormat, pdf?: PdfOptions) =>
    post<ExportResult>(
      meetingPath(meetingId, '/exports'),
      format === 'pdf' && pdf ? { format, pdf_scope: pdf.scope, include_logo: pdf.includeLogo } : { format },
    ),
};
