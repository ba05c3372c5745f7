// Processing of finalised meetings: each stage lasts a fixed time on the double's clock, then the
// meeting moves on, until it is ready with its sample transcript and outputs.
import { writeMeetingContent } from "./content.js";
import type { Row } from "./db.js";
import type { DoubleState } from "./state.js";

export const STAGES = ["finalizing", "uploading", "queued", "transcribing", "diarizing", "summarizing", "indexing"] as const;

interface RunningJob {
  jobId: string;
  meetingId: string;
  stageIndex: number;
  stageStartedAt: number;
}

export interface StatusInjection {
  status: string;
  error_code?: string | null;
  error_message_user?: string | null;
}

export class Pipeline {
  /** Guarded by nothing: the double runs on one event loop. Keyed by meeting id. */
  private readonly m_running = new Map<string, RunningJob>();

  constructor(private readonly m_state: DoubleState) {
    m_state.clock.onChange(() => this.advance());
  }

  clear(): void {
    this.m_running.clear();
  }

  isRunning(meetingId: string): boolean {
    return this.m_running.has(meetingId);
  }

  /** Starts a processing job for the meeting and returns the job's row. */
  start(meeting: Row): Row {
    const previous = this.m_state.db.rows("processing_jobs").filter((job) => job.meeting_id === meeting.id);
    const job = this.m_state.db.insert("processing_jobs", {
      user_id: meeting.user_id,
      meeting_id: meeting.id,
      stage: STAGES[0],
      status: "running",
      attempt_count: previous.length + 1,
    });
    this.m_state.db.update("meetings", meeting, {
      status: STAGES[0],
      error_code: null,
      error_message_user: null,
      audio_cloud_status: "uploading",
    });
    this.m_running.set(meeting.id as string, {
      jobId: job.id as string,
      meetingId: meeting.id as string,
      stageIndex: 0,
      stageStartedAt: this.m_state.clock.now(),
    });
    return job;
  }

  /** Takes up the meetings a kept world left in processing, each from the start of its stage. */
  resumeInFlight(): void {
    for (const meeting of this.m_state.db.rows("meetings")) {
      const stageIndex = (STAGES as readonly string[]).indexOf(String(meeting.status));
      const job = this.latestJob(meeting.id);
      if (stageIndex < 0 || !job || job.status !== "running" || meeting.deleted_at !== null) continue;
      this.m_running.set(meeting.id as string, {
        jobId: job.id as string,
        meetingId: meeting.id as string,
        stageIndex,
        stageStartedAt: this.m_state.clock.now(),
      });
    }
  }

  latestJob(meetingId: unknown): Row | undefined {
    const jobs = this.m_state.db.rows("processing_jobs").filter((job) => job.meeting_id === meetingId);
    return jobs[jobs.length - 1];
  }

  /** Moves every running meeting through the stages whose time has passed. */
  advance(): void {
    const now = this.m_state.clock.now();
    for (const running of [...this.m_running.values()]) {
      while (this.m_running.has(running.meetingId) && now - running.stageStartedAt >= this.m_state.config.stageMs) {
        running.stageStartedAt += this.m_state.config.stageMs;
        this.step(running);
      }
    }
  }

  /**
   * Sets a meeting's status as a test asks. An in-flight status keeps processing going from that
   * stage; any other status ("failed", "ready", ...) ends the running job.
   */
  inject(meeting: Row, injection: StatusInjection): void {
    const stageIndex = (STAGES as readonly string[]).indexOf(injection.status);
    const running = this.m_running.get(meeting.id as string);
    this.m_state.db.update("meetings", meeting, {
      status: injection.status,
      error_code: injection.error_code ?? null,
      error_message_user: injection.error_message_user ?? null,
    });
    const job = this.latestJob(meeting.id);
    if (stageIndex >= 0) {
      if (running) {
        running.stageIndex = stageIndex;
        running.stageStartedAt = this.m_state.clock.now();
        if (job) this.m_state.db.update("processing_jobs", job, { stage: injection.status });
      }
      return;
    }
    this.m_running.delete(meeting.id as string);
    if (job && job.status === "running") {
      this.m_state.db.update("processing_jobs", job, { status: injection.status === "failed" ? "failed" : "completed" });
    }
    if (injection.status === "ready" && !this.m_state.db.find("transcript_segments", (row) => row.meeting_id === meeting.id)) {
      writeMeetingContent(this.m_state, meeting);
    }
  }

  private step(running: RunningJob): void {
    const meeting = this.m_state.db.byId("meetings", running.meetingId);
    const job = this.m_state.db.byId("processing_jobs", running.jobId);
    if (!meeting || !job || meeting.deleted_at !== null) {
      this.m_running.delete(running.meetingId);
      return;
    }
    running.stageIndex += 1;
    const stage = STAGES[running.stageIndex];
    if (stage) {
      this.m_state.db.update("processing_jobs", job, { stage });
      this.m_state.db.update("meetings", meeting, { status: stage });
      return;
    }
    this.m_running.delete(running.meetingId);
    writeMeetingContent(this.m_state, meeting);
    this.m_state.db.update("processing_jobs", job, { stage: "done", status: "completed" });
    this.m_state.db.update("meetings", meeting, { status: "ready", audio_cloud_status: "temporary" });
  }
}
