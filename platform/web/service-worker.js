// The page's files kept in the browser, so that it opens with no server:
// cached at the install under this build's version (made from the files'
// contents when the site is built), older versions' caches dropped once
// this one is active. Each request is answered from the cache first; what
// it does not hold (the demo squadron, until first fetched) comes from the
// server and is kept.
'use strict';
const CACHE = 'wingdesk-@VERSION@';
const FILES = ['@FILES@'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(n => n.startsWith('wingdesk-') && n !== CACHE).map(n => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', event => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin)
    return;
  // The page is kept under the folder's address, and index.html is that.
  const page = url.pathname.endsWith('/') || url.pathname.endsWith('/index.html');
  const wanted = page ? new Request(new URL('./', location)) : request;
  event.respondWith(caches.open(CACHE).then(cache => cache.match(wanted, { ignoreSearch: true }).then(held =>
    held || fetch(request).then(response => {
      if (response.ok)
        cache.put(wanted, response.clone());
      return response;
    }))));
});
