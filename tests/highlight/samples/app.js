// A small task board: state, rendering and a fetch layer, written as a browser module.
'use strict';

import { debounce, formatDate } from './util.js';
import * as api from './api.js';

const STORAGE_KEY = 'taskboard:v2';
const PRIORITIES = Object.freeze(['low', 'normal', 'high', 'urgent']);
const MAX_TITLE = 120;

/**
 * Creates a task record.
 * @param {string} title
 * @param {{priority?: string, due?: Date}} [options]
 * @returns {{id: string, title: string, done: boolean}}
 */
export function createTask(title, { priority = 'normal', due = null } = {}) {
  if (typeof title !== 'string' || title.trim() === '') {
    throw new TypeError(`title must be a non-empty string, got ${typeof title}`);
  }
  if (!PRIORITIES.includes(priority)) {
    throw new RangeError("unknown priority: " + priority);
  }
  return {
    id: crypto.randomUUID?.() ?? String(Date.now() + Math.random()),
    title: title.slice(0, MAX_TITLE),
    priority,
    due,
    done: false,
    tags: [],
    createdAt: new Date(),
  };
}

class Store extends EventTarget {
  #tasks = new Map();
  #history = [];
  static instances = 0;

  constructor(initial = []) {
    super();
    Store.instances += 1;
    for (const task of initial) this.#tasks.set(task.id, task);
  }

  get size() {
    return this.#tasks.size;
  }

  *[Symbol.iterator]() {
    yield* this.#tasks.values();
  }

  add(task) {
    this.#history.push({ type: 'add', id: task.id });
    this.#tasks.set(task.id, task);
    this.dispatchEvent(new CustomEvent('change', { detail: { task } }));
    return this;
  }

  toggle(id) {
    const task = this.#tasks.get(id);
    if (!task) return false;
    task.done = !task.done;
    this.#history.push({ type: 'toggle', id });
    this.dispatchEvent(new CustomEvent('change', { detail: { task } }));
    return true;
  }

  remove(id) {
    const existed = this.#tasks.delete(id);
    if (existed) {
      this.#history.push({ type: 'remove', id });
      this.dispatchEvent(new Event('change'));
    }
    return existed;
  }

  filter(predicate = () => true) {
    return [...this].filter(predicate);
  }

  byPriority() {
    const order = new Map(PRIORITIES.map((p, i) => [p, i]));
    return this.filter().sort((a, b) => order.get(b.priority) - order.get(a.priority)
      || a.createdAt - b.createdAt);
  }

  undo() {
    const last = this.#history.pop();
    switch (last?.type) {
      case 'toggle':
        this.#tasks.get(last.id).done ^= true;
        break;
      case 'add':
        this.#tasks.delete(last.id);
        break;
      default:
        return false;
    }
    return true;
  }

  toJSON() {
    return { version: 2, tasks: this.filter() };
  }
}

function load() {
  try {
    const raw = localStorage.getItem(STORAGE_KEY);
    if (raw == null) return new Store();
    const { version, tasks } = JSON.parse(raw);
    if (version !== 2) {
      console.warn('ignoring stored board of version %d', version);
      return new Store();
    }
    return new Store(tasks.map((t) => ({ ...t, createdAt: new Date(t.createdAt) })));
  } catch (err) {
    console.error(err);
    return new Store();
  }
}

const save = debounce((store) => {
  localStorage.setItem(STORAGE_KEY, JSON.stringify(store));
}, 250);

const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => ({
  '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
})[c]);

function renderTask(task) {
  const classes = ['task', `task--${task.priority}`, task.done && 'task--done'].filter(Boolean);
  return `
    <li class="${classes.join(' ')}" data-id="${task.id}">
      <input type="checkbox" ${task.done ? 'checked' : ''}>
      <span class="title">${escapeHtml(task.title)}</span>
      ${task.due ? `<time>${formatDate(task.due)}</time>` : ''}
      <button class="remove" aria-label="Remove">&times;</button>
    </li>`;
}

function render(store, root) {
  const items = store.byPriority();
  root.querySelector('.count').textContent = `${items.filter((t) => !t.done).length} open`;
  root.querySelector('ul').innerHTML = items.map(renderTask).join('\n');
}

async function sync(store, { signal } = {}) {
  let attempt = 0;
  while (attempt < 3) {
    try {
      const response = await api.put('/board', store.toJSON(), { signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return await response.json();
    } catch (error) {
      if (error.name === 'AbortError') throw error;
      attempt++;
      await new Promise((resolve) => setTimeout(resolve, 2 ** attempt * 100));
    }
  }
  return null;
}

export function mount(root) {
  const store = load();
  const form = root.querySelector('form');
  let controller = null;

  store.addEventListener('change', () => {
    render(store, root);
    save(store);
    controller?.abort();
    controller = new AbortController();
    sync(store, { signal: controller.signal }).catch(() => {});
  });

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const data = new FormData(form);
    const title = data.get('title');
    const priority = data.get('priority') || 'normal';
    const due = data.get('due') ? new Date(data.get('due')) : null;
    try {
      store.add(createTask(title, { priority, due }));
      form.reset();
    } catch (e) {
      form.querySelector('.error').textContent = e.message;
    }
  });

  root.addEventListener('click', ({ target }) => {
    const item = target.closest('li[data-id]');
    if (!item) return;
    if (target.matches('.remove')) store.remove(item.dataset.id);
    else if (target.matches('input[type=checkbox]')) store.toggle(item.dataset.id);
  });

  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key === 'z') {
      e.preventDefault();
      if (store.undo()) render(store, root);
    }
  });

  render(store, root);
  return store;
}

const numbers = [0x1f, 0o17, 0b1010, 1_000_000, 3.14e-2, 10n];
const pattern = /^(?<year>\d{4})-(?<month>\d{2})$/u;
label: for (let i = 0; i < numbers.length; i++) {
  if (numbers[i] > 100 && !pattern.test(String(i))) continue label;
}
export default { createTask, mount, Store };
