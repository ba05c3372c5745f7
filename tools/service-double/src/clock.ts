// The double's own clock. Tests hold it still and move it by hand; a local run lets it follow the wall clock.
// Processing stages, upload expiries and deletion codes all read it; tokens follow the wall clock,
// because the client library checks their expiry against the machine's time.

export type ClockMode = "manual" | "real";

export class DoubleClock {
  private m_mode: ClockMode;
  private m_offsetMs = 0;
  private m_frozenAt: number;
  private readonly m_listeners = new Set<() => void>();

  constructor(mode: ClockMode) {
    this.m_mode = mode;
    this.m_frozenAt = Date.now();
  }

  get mode(): ClockMode {
    return this.m_mode;
  }

  now(): number {
    return this.m_mode === "real" ? Date.now() + this.m_offsetMs : this.m_frozenAt;
  }

  iso(): string {
    return new Date(this.now()).toISOString();
  }

  setMode(mode: ClockMode): void {
    const current = this.now();
    this.m_mode = mode;
    if (mode === "manual") this.m_frozenAt = current;
    else this.m_offsetMs = current - Date.now();
  }

  advance(ms: number): void {
    if (this.m_mode === "manual") this.m_frozenAt += ms;
    else this.m_offsetMs += ms;
    this.changed();
  }

  /** Called after each move, and by the ticker in real mode, so that timed work catches up. */
  onChange(listener: () => void): () => void {
    this.m_listeners.add(listener);
    return () => this.m_listeners.delete(listener);
  }

  changed(): void {
    for (const listener of this.m_listeners) listener();
  }
}
