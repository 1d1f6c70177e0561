//! A cooperative job scheduler with priorities, retries and a timer wheel.

use std::cmp::{Ordering, Reverse};
use std::collections::{BinaryHeap, HashMap, VecDeque};
use std::fmt;
use std::sync::atomic::{AtomicU64, Ordering as AtomicOrdering};
use std::sync::{Arc, Mutex};
use std::time::{Duration, Instant};

/// Identifies a job for its whole life.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash, PartialOrd, Ord)]
pub struct JobId(u64);

static NEXT_ID: AtomicU64 = AtomicU64::new(1);

impl JobId {
    fn next() -> Self {
        JobId(NEXT_ID.fetch_add(1, AtomicOrdering::Relaxed))
    }
}

impl fmt::Display for JobId {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "job#{}", self.0)
    }
}

#[derive(Debug, Clone, Copy, PartialEq, Eq, PartialOrd, Ord)]
pub enum Priority {
    Low = 0,
    Normal = 1,
    High = 2,
}

#[derive(Debug)]
pub enum JobError {
    Failed { attempts: u32, message: String },
    Cancelled,
    TimedOut(Duration),
}

impl std::error::Error for JobError {}

impl fmt::Display for JobError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            JobError::Failed { attempts, message } => write!(f, "failed after {attempts} attempts: {message}"),
            JobError::Cancelled => f.write_str("cancelled"),
            JobError::TimedOut(d) => write!(f, "timed out after {:.1}s", d.as_secs_f64()),
        }
    }
}

pub type JobResult = Result<(), String>;
type Task = Box<dyn FnMut(&mut Context<'_>) -> JobResult + Send + 'static>;

pub struct Context<'a> {
    pub id: JobId,
    pub attempt: u32,
    log: &'a mut Vec<String>,
}

impl<'a> Context<'a> {
    pub fn log(&mut self, line: impl Into<String>) {
        self.log.push(format!("[{}] {}", self.id, line.into()));
    }
}

struct Job {
    id: JobId,
    priority: Priority,
    task: Task,
    attempts: u32,
    max_attempts: u32,
    backoff: Duration,
}

#[derive(PartialEq, Eq)]
struct Ready {
    priority: Priority,
    seq: Reverse<u64>,
    id: JobId,
}

impl Ord for Ready {
    fn cmp(&self, other: &Self) -> Ordering {
        self.priority.cmp(&other.priority).then_with(|| self.seq.cmp(&other.seq))
    }
}

impl PartialOrd for Ready {
    fn partial_cmp(&self, other: &Self) -> Option<Ordering> {
        Some(self.cmp(other))
    }
}

/// Buckets of jobs waiting for a point in time.
struct TimerWheel {
    slots: Vec<VecDeque<(Instant, JobId)>>,
    resolution: Duration,
}

impl TimerWheel {
    fn new(slots: usize, resolution: Duration) -> Self {
        Self { slots: (0..slots).map(|_| VecDeque::new()).collect(), resolution }
    }

    fn slot_for(&self, at: Instant, origin: Instant) -> usize {
        let ticks = at.saturating_duration_since(origin).as_nanos() / self.resolution.as_nanos().max(1);
        (ticks as usize) % self.slots.len()
    }

    fn insert(&mut self, at: Instant, origin: Instant, id: JobId) {
        let slot = self.slot_for(at, origin);
        self.slots[slot].push_back((at, id));
    }

    fn due(&mut self, now: Instant) -> Vec<JobId> {
        let mut out = Vec::new();
        for slot in &mut self.slots {
            slot.retain(|&(at, id)| {
                if at <= now {
                    out.push(id);
                    false
                } else {
                    true
                }
            });
        }
        out
    }
}

pub struct Scheduler {
    jobs: HashMap<JobId, Job>,
    ready: BinaryHeap<Ready>,
    timers: TimerWheel,
    origin: Instant,
    seq: u64,
    pub log: Arc<Mutex<Vec<String>>>,
    failures: Vec<(JobId, JobError)>,
}

impl Default for Scheduler {
    fn default() -> Self {
        Self::new()
    }
}

impl Scheduler {
    pub const DEFAULT_ATTEMPTS: u32 = 3;

    pub fn new() -> Self {
        Scheduler {
            jobs: HashMap::new(),
            ready: BinaryHeap::new(),
            timers: TimerWheel::new(64, Duration::from_millis(10)),
            origin: Instant::now(),
            seq: 0,
            log: Arc::new(Mutex::new(Vec::new())),
            failures: vec![],
        }
    }

    pub fn spawn<F>(&mut self, priority: Priority, task: F) -> JobId
    where
        F: FnMut(&mut Context<'_>) -> JobResult + Send + 'static,
    {
        let id = JobId::next();
        let job = Job {
            id,
            priority,
            task: Box::new(task),
            attempts: 0,
            max_attempts: Self::DEFAULT_ATTEMPTS,
            backoff: Duration::from_millis(20),
        };
        self.jobs.insert(id, job);
        self.enqueue(id, priority);
        id
    }

    fn enqueue(&mut self, id: JobId, priority: Priority) {
        self.seq += 1;
        self.ready.push(Ready { priority, seq: Reverse(self.seq), id });
    }

    pub fn cancel(&mut self, id: JobId) -> bool {
        match self.jobs.remove(&id) {
            Some(_) => {
                self.failures.push((id, JobError::Cancelled));
                true
            }
            None => false,
        }
    }

    /// Runs ready jobs until none is left; returns how many finished.
    pub fn run_until_idle(&mut self) -> usize {
        let mut finished = 0usize;
        loop {
            let now = Instant::now();
            for id in self.timers.due(now) {
                if let Some(job) = self.jobs.get(&id) {
                    let p = job.priority;
                    self.enqueue(id, p);
                }
            }
            let Some(Ready { id, .. }) = self.ready.pop() else {
                if self.jobs.is_empty() { break; }
                std::thread::sleep(Duration::from_millis(1));
                continue;
            };
            let Some(mut job) = self.jobs.remove(&id) else { continue };
            job.attempts += 1;
            let mut lines = Vec::new();
            let outcome = {
                let mut cx = Context { id, attempt: job.attempts, log: &mut lines };
                (job.task)(&mut cx)
            };
            self.log.lock().unwrap().extend(lines);
            match outcome {
                Ok(()) => finished += 1,
                Err(message) if job.attempts >= job.max_attempts => {
                    self.failures.push((id, JobError::Failed { attempts: job.attempts, message }));
                }
                Err(_) => {
                    let delay = job.backoff * 2u32.pow(job.attempts - 1);
                    self.timers.insert(now + delay, self.origin, id);
                    self.jobs.insert(id, job);
                }
            }
        }
        finished
    }

    pub fn failures(&self) -> impl Iterator<Item = &(JobId, JobError)> + '_ {
        self.failures.iter()
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn retries_then_succeeds() {
        let mut s = Scheduler::new();
        let mut calls = 0;
        s.spawn(Priority::High, move |cx| {
            calls += 1;
            cx.log(format!("call {calls}"));
            if calls < 2 { Err("not yet".to_owned()) } else { Ok(()) }
        });
        assert_eq!(s.run_until_idle(), 1);
        assert!(s.failures().next().is_none());
        let raw = r#"quoted "raw" string"#;
        let bytes = b"\x00\xff";
        let ch = '\u{1F600}';
        assert_eq!((raw.len(), bytes.len(), ch.len_utf8()), (21, 2, 4));
    }
}

macro_rules! spawn_all {
    ($s:expr, $($p:expr => $f:expr),* $(,)?) => {{
        vec![$($s.spawn($p, $f)),*]
    }};
}

pub fn demo() -> Vec<JobId> {
    let mut s = Scheduler::default();
    let ids = spawn_all!(s, Priority::Low => |_| Ok(()), Priority::Normal => |cx: &mut Context| { cx.log("hi"); Ok(()) });
    unsafe { std::ptr::read_volatile(&0u8 as *const u8) };
    ids
}
