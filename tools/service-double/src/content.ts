// Short Hebrew sample content that processing writes for a finished meeting.
import type { Row } from "./db.js";
import type { DoubleState } from "./state.js";

const LINES: Array<{ speaker: 0 | 1; text: string }> = [
  { speaker: 0, text: "בוקר טוב, נתחיל בעדכון על הפרויקט." },
  { speaker: 1, text: "סיימנו את שלב האפיון ואנחנו מתחילים בפיתוח בשבוע הבא." },
  { speaker: 0, text: "מה לגבי התקציב? האם הוא אושר?" },
  { speaker: 1, text: "התקציב אושר חלקית, נצטרך לחזור להנהלה עד יום חמישי." },
  { speaker: 0, text: "אני אכין מצגת קצרה לפגישה עם ההנהלה." },
  { speaker: 1, text: "מצוין. נקבע פגישת המשך בעוד שבועיים." },
];

const OUTPUTS: Record<string, string> = {
  short_summary: "הפגישה עסקה בעדכון על הפרויקט: שלב האפיון הסתיים, הפיתוח מתחיל בשבוע הבא והתקציב אושר חלקית.",
  key_points: "- שלב האפיון הסתיים\n- הפיתוח מתחיל בשבוע הבא\n- התקציב אושר חלקית",
  next_steps: "- להכין מצגת לפגישה עם ההנהלה\n- לחזור להנהלה עד יום חמישי\n- לקבוע פגישת המשך בעוד שבועיים",
  follow_up_message: "שלום לכולם,\nתודה על הפגישה. סיכמנו שהפיתוח מתחיל בשבוע הבא ושנחזור להנהלה בנושא התקציב עד יום חמישי.\nבברכה",
};

const QUESTIONS: Array<{ label: string; intent: string }> = [
  { label: "מה הוחלט לגבי התקציב?", intent: "decisions_status" },
  { label: "מה הצעדים הבאים?", intent: "explicit_requests" },
  { label: "אילו סיכונים עלו בפגישה?", intent: "objections_risks" },
];

const SEGMENT_MS = 6000;

export function writeMeetingContent(state: DoubleState, meeting: Row): void {
  const owned = { user_id: meeting.user_id, meeting_id: meeting.id };
  const speakers = [
    { role: "local", diarization_label: "SPEAKER_00", display_name: "אני" },
    { role: "remote", diarization_label: "SPEAKER_01", display_name: "דובר 2" },
  ].map((speaker, index) =>
    state.db.insert("speakers", {
      ...owned,
      ...speaker,
      color_token: `speaker-${index + 1}`,
      sort_order: index,
      sample_start_ms: index * SEGMENT_MS,
      sample_end_ms: index * SEGMENT_MS + SEGMENT_MS,
    }),
  );
  const segments = LINES.map((line, index) =>
    state.db.insert("transcript_segments", {
      ...owned,
      speaker_id: speakers[line.speaker]!.id,
      start_ms: index * SEGMENT_MS,
      end_ms: index * SEGMENT_MS + SEGMENT_MS - 500,
      original_text: line.text,
      confidence: 0.92,
    }),
  );
  const segmentIds = segments.map((segment) => segment.id as string);
  for (const [type, markdown] of Object.entries(OUTPUTS)) {
    state.db.insert("meeting_outputs", { ...owned, output_type: type, content_markdown: markdown, source_segment_ids: segmentIds.slice(0, 4) });
  }
  state.db.insert("meeting_uncertainties", {
    ...owned,
    text: "לא ברור מי אחראי על קביעת פגישת ההמשך.",
    source_segment_ids: [segmentIds[5]],
  });
  QUESTIONS.forEach((question, index) => {
    state.db.insert("meeting_suggested_questions", { ...owned, ...question, sort_order: index });
  });
}

export function removeMeetingContent(state: DoubleState, meetingId: unknown): void {
  for (const table of ["meeting_suggested_questions", "meeting_uncertainties", "meeting_outputs", "transcript_segments", "speakers"]) {
    for (const row of state.db.rows(table).filter((candidate) => candidate.meeting_id === meetingId)) state.db.delete(table, row);
  }
}

/** An answer that quotes the transcript segment sharing the most words with the question. */
export function answerQuestion(state: DoubleState, meeting: Row, question: string): { content: string; segment: Row | undefined } {
  const words = new Set(question.split(/\s+/).filter((word) => word.length > 1));
  const segments = state.db.rows("transcript_segments").filter((row) => row.meeting_id === meeting.id);
  let best: Row | undefined;
  let bestScore = -1;
  for (const segment of segments) {
    const score = String(segment.effective_text)
      .split(/\s+/)
      .filter((word) => words.has(word)).length;
    if (score > bestScore) {
      best = segment;
      bestScore = score;
    }
  }
  const content = best ? `לפי התמלול: "${String(best.effective_text)}"` : "לא מצאתי תשובה בתמלול של הפגישה.";
  return { content, segment: best };
}

/** The transcript as plain lines, the body of the text exports. */
export function transcriptLines(state: DoubleState, meetingId: unknown): Array<{ start_ms: number; end_ms: number; speaker: string; text: string }> {
  const speakers = new Map(state.db.rows("speakers").filter((row) => row.meeting_id === meetingId).map((row) => [row.id, String(row.display_name)]));
  return state.db
    .rows("transcript_segments")
    .filter((row) => row.meeting_id === meetingId)
    .sort((a, b) => Number(a.start_ms) - Number(b.start_ms))
    .map((row) => ({
      start_ms: Number(row.start_ms),
      end_ms: Number(row.end_ms),
      speaker: speakers.get(row.speaker_id) ?? "",
      text: String(row.effective_text),
    }));
}
