// The save RAM of every game in IndexedDB, keyed by the SHA-256 of the game's image, so that a game
// finds its save again whatever its file is called.
function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export async function imageKey(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Where the browser's storage cannot be opened: saves last as long as the page.
export class PageSaves {
  constructor() {
    this.saves = new Map();
  }

  async get(key) {
    return this.saves.get(key);
  }

  async put(key, bytes) {
    this.saves.set(key, bytes);
  }
}

export class Saves {
  static async open() {
    const req = indexedDB.open('vantle-emu', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('saves');
    return new Saves(await request(req));
  }

  constructor(db) {
    this.db = db;
  }

  get(key) {
    return request(this.db.transaction('saves').objectStore('saves').get(key));
  }

  // Committed at once rather than when the page's task ends, so a write begun as the page closes lands.
  put(key, bytes) {
    const transaction = this.db.transaction('saves', 'readwrite');
    transaction.objectStore('saves').put(bytes, key);
    transaction.commit();
    return new Promise((resolve, reject) => {
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    });
  }
}
