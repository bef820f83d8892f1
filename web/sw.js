// Keeps the page, the core and the demo in the browser, so that after one visit the page plays offline.
// The network comes first, so a new build reaches the page at once; the copy serves when it fails.
const cacheName = 'vantle-emu';
const shell = ['./', 'style.css', 'app.js', 'input.js', 'screen.js', 'saves.js', 'sound.js', 'sound-worklet.js',
  'vantle.js', 'vantle.wasm', 'demo.pfi.gz', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(shell)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(cacheName).then((cache) => cache.put(request, copy)));
    }
    return response;
  }, async () => (await caches.match(request, { ignoreSearch: true })) ?? Response.error()));
});
