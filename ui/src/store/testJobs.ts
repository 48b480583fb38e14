// A transfer job record for tests: queued defaults with the given state and changes.
import type { JobState, TransferJob } from "../generated/commands";

export function job(id: string, state: JobState, extra: Partial<TransferJob> = {}): TransferJob {
  return {
    id,
    parent_id: null,
    profile_id: "site-a",
    dest_profile_id: null,
    direction: "upload",
    local_path: `/home/u/${id}`,
    remote_path: `/srv/${id}`,
    is_dir: false,
    state,
    bytes_total: 100,
    bytes_done: 0,
    priority: 0,
    conflict_policy: "ask",
    verify: false,
    attempts: 0,
    max_attempts: 3,
    next_attempt_at: null,
    error: null,
    error_code: null,
    conflict: null,
    digest: null,
    created_at: 1,
    updated_at: 1,
    started_at: null,
    finished_at: null,
    version: 1,
    ...extra,
  };
}
