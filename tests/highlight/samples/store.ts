// A typed event store with snapshots and projections.
import type { Readable } from 'node:stream';
import { createHash } from 'node:crypto';

export type EventId = string & { readonly __brand: 'EventId' };

export interface DomainEvent<T extends string = string, P = unknown> {
  readonly id: EventId;
  readonly type: T;
  readonly stream: string;
  readonly version: number;
  readonly payload: P;
  readonly at: Date;
}

export type AccountOpened = DomainEvent<'account.opened', { owner: string; currency: Currency }>;
export type MoneyDeposited = DomainEvent<'money.deposited', { amount: number }>;
export type MoneyWithdrawn = DomainEvent<'money.withdrawn', { amount: number; reason?: string }>;
export type AccountEvent = AccountOpened | MoneyDeposited | MoneyWithdrawn;

export enum Currency {
  EUR = 'EUR',
  USD = 'USD',
  JPY = 'JPY',
}

const enum Limits {
  MaxBatch = 500,
  SnapshotEvery = 100,
}

type Handler<E extends DomainEvent, S> = (state: S, event: E) => S;
type HandlerMap<E extends DomainEvent, S> = {
  [K in E['type']]: Handler<Extract<E, { type: K }>, S>;
};

export class ConcurrencyError extends Error {
  constructor(public readonly stream: string, public readonly expected: number, public readonly actual: number) {
    super(`stream ${stream}: expected version ${expected}, found ${actual}`);
    this.name = 'ConcurrencyError';
  }
}

export abstract class Projection<E extends DomainEvent, S> {
  protected abstract readonly handlers: HandlerMap<E, S>;
  abstract initial(): S;

  apply(state: S, event: E): S {
    const handler = this.handlers[event.type as E['type']] as Handler<E, S> | undefined;
    return handler ? handler(state, event) : state;
  }

  fold(events: Iterable<E>, from: S = this.initial()): S {
    let state = from;
    for (const event of events) state = this.apply(state, event);
    return state;
  }
}

export interface Balance {
  owner: string | null;
  currency: Currency;
  cents: number;
  overdrawn: boolean;
}

export class BalanceProjection extends Projection<AccountEvent, Balance> {
  protected readonly handlers: HandlerMap<AccountEvent, Balance> = {
    'account.opened': (s, e) => ({ ...s, owner: e.payload.owner, currency: e.payload.currency }),
    'money.deposited': (s, e) => this.move(s, e.payload.amount),
    'money.withdrawn': (s, e) => this.move(s, -e.payload.amount),
  };

  initial(): Balance {
    return { owner: null, currency: Currency.EUR, cents: 0, overdrawn: false };
  }

  private move(state: Balance, amount: number): Balance {
    const cents = state.cents + Math.round(amount * 100);
    return { ...state, cents, overdrawn: cents < 0 };
  }
}

interface Snapshot<S> {
  version: number;
  state: S;
  checksum: string;
}

export interface EventStoreOptions {
  snapshotEvery?: number;
  clock?: () => Date;
  onAppend?(events: readonly DomainEvent[]): void | Promise<void>;
}

export class EventStore<E extends DomainEvent = DomainEvent> {
  private readonly streams = new Map<string, E[]>();
  private readonly snapshots = new Map<string, Snapshot<unknown>>();
  private sequence = 0;
  readonly #options: Required<Omit<EventStoreOptions, 'onAppend'>> & Pick<EventStoreOptions, 'onAppend'>;

  constructor(options: EventStoreOptions = {}) {
    this.#options = {
      snapshotEvery: options.snapshotEvery ?? Limits.SnapshotEvery,
      clock: options.clock ?? (() => new Date()),
      onAppend: options.onAppend,
    };
  }

  version(stream: string): number {
    return this.streams.get(stream)?.length ?? 0;
  }

  async append<T extends E['type']>(
    stream: string,
    expectedVersion: number,
    drafts: ReadonlyArray<{ type: T; payload: Extract<E, { type: T }>['payload'] }>,
  ): Promise<E[]> {
    if (drafts.length > Limits.MaxBatch) {
      throw new RangeError(`at most ${Limits.MaxBatch} events per append`);
    }
    const events = this.streams.get(stream) ?? [];
    if (events.length !== expectedVersion) {
      throw new ConcurrencyError(stream, expectedVersion, events.length);
    }
    const appended = drafts.map((draft, i) => ({
      id: `${stream}-${++this.sequence}` as EventId,
      type: draft.type,
      stream,
      version: expectedVersion + i + 1,
      payload: draft.payload,
      at: this.#options.clock(),
    })) as unknown as E[];
    this.streams.set(stream, [...events, ...appended]);
    await this.#options.onAppend?.(appended);
    return appended;
  }

  *read(stream: string, fromVersion = 0): Generator<E, void, undefined> {
    const events = this.streams.get(stream) ?? [];
    for (let i = fromVersion; i < events.length; i++) yield events[i]!;
  }

  project<S>(stream: string, projection: Projection<E, S>): S {
    const snap = this.snapshots.get(stream) as Snapshot<S> | undefined;
    const start = snap && this.verify(snap) ? snap : undefined;
    const state = projection.fold(this.read(stream, start?.version ?? 0), start?.state ?? projection.initial());
    const version = this.version(stream);
    if (version - (start?.version ?? 0) >= this.#options.snapshotEvery) {
      this.snapshots.set(stream, { version, state, checksum: checksum(state) });
    }
    return state;
  }

  private verify<S>(snapshot: Snapshot<S>): boolean {
    return checksum(snapshot.state) === snapshot.checksum;
  }
}

function checksum(value: unknown): string {
  return createHash('sha256').update(JSON.stringify(value)).digest('hex').slice(0, 16);
}

export async function readAll(stream: Readable): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of stream) chunks.push(typeof chunk === 'string' ? Buffer.from(chunk) : chunk);
  return Buffer.concat(chunks).toString('utf8');
}

export function isAccountEvent(e: DomainEvent): e is AccountEvent {
  return ['account.opened', 'money.deposited', 'money.withdrawn'].includes(e.type);
}

declare module 'node:stream' {
  interface Readable {
    tag?: string;
  }
}

namespace Format {
  export const money = (b: Balance): string =>
    new Intl.NumberFormat('en', { style: 'currency', currency: b.currency }).format(b.cents / 100);
  export function summary({ owner, overdrawn, ...rest }: Balance): string {
    return `${owner ?? '?'}: ${money({ owner, overdrawn, ...rest })}${overdrawn ? ' (overdrawn)' : ''}`;
  }
}

export async function demo(): Promise<void> {
  const store = new EventStore<AccountEvent>({ snapshotEvery: 2 });
  await store.append('acc-1', 0, [{ type: 'account.opened', payload: { owner: 'ada', currency: Currency.USD } }]);
  await store.append('acc-1', 1, [
    { type: 'money.deposited', payload: { amount: 12.5 } },
    { type: 'money.withdrawn', payload: { amount: 20, reason: 'rent' } },
  ]);
  const balance = store.project('acc-1', new BalanceProjection());
  console.log(Format.summary(balance));
  const tuple: [number, string?] = [1];
  const keys = Object.keys(balance) as Array<keyof Balance>;
  let maybe: number | undefined = tuple[0] satisfies number;
  maybe! += keys.length;
  @sealed
  class Decorated<in out T> {
    constructor(private value: T) {}
    get(): T { return this.value; }
  }
  void new Decorated(maybe);
}

function sealed(target: Function, _context?: unknown): void {
  Object.seal(target);
}
