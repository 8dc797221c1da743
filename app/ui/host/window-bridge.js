// The page object of the application window. The window shell adds this file as a user script that runs at
// document start in the main frame of its own pages only, after replacing the one placeholder of KEY below
// with the key it drew for this launch (hexadecimal), and the one of CLOUD_SERVER with the cloud address the
// program was started with (a checked loopback http address), or with nothing. It posts each call to the
// script-message handler "morvika" as JSON.stringify({cmd, args, key, page, id}): `page` is a random token
// this page draws when it loads, `id` numbers the page's calls. The shell answers by evaluating
// window.__MORVIKA__.__answer("<page>", <id>, "<envelope>"), the envelope being one string,
// {"ok":true,"value":…} or {"ok":false,"error":"…"}. An answer for another page (one this page replaced) or
// for no call of this page is ignored. Answers stay JSON text until here, so the member order the commands
// write is kept. The shell delivers interface events by evaluating
// window.__MORVIKA__.__emit("<event name>", <payload JSON>).
(function () {
  'use strict';
  if (window.__MORVIKA__) return;

  var KEY = '__MORVIKA_INVOKE_KEY__';
  var CLOUD_SERVER = '__MORVIKA_CLOUD_SERVER__';
  var NO_BRIDGE = 'Uygulama köprüsü bulunamadı — uygulamayı yeniden başlatın.';
  var listeners = new Map();
  var PAGE = pageToken();
  // The calls on their way, by id: what settles each.
  var pending = new Map();
  var lastId = 0;

  function pageToken() {
    var words = new Uint32Array(4);
    window.crypto.getRandomValues(words);
    return Array.from(words, function (w) {
      return ('0000000' + w.toString(16)).slice(-8);
    }).join('');
  }

  function handler() {
    var w = window.webkit;
    return w && w.messageHandlers && w.messageHandlers.morvika;
  }

  function readReply(reply) {
    var envelope;
    try {
      envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
    } catch (_) {
      throw 'Sistem yanıtı okunamadı';
    }
    if (envelope && envelope.ok === true) return envelope.value === undefined ? null : envelope.value;
    if (envelope && envelope.ok === false) throw String(envelope.error);
    throw 'Sistem yanıtı okunamadı';
  }

  function invoke(cmd, args) {
    var target = handler();
    if (!target) return Promise.reject(NO_BRIDGE);
    return new Promise(function (resolve, reject) {
      var id = ++lastId;
      var message = JSON.stringify({ cmd: String(cmd), args: args == null ? {} : args, key: KEY, page: PAGE, id: id });
      pending.set(id, resolve);
      var posted;
      try {
        posted = target.postMessage(message);
      } catch (err) {
        pending.delete(id);
        throw err;
      }
      // WebKit settles the post itself once the shell has the message; a post that fails never reaches it.
      if (posted && typeof posted.then === 'function') {
        posted.then(null, function (err) {
          if (pending.delete(id)) reject(err);
        });
      }
    })
      .catch(function (err) {
        throw err && typeof err.message === 'string' ? err.message : String(err);
      })
      .then(readReply);
  }

  function answer(page, id, text) {
    if (page !== PAGE) return;
    var settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    settle(text);
  }

  function listen(event, cb) {
    var set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(cb);
  }

  function unlisten(event, cb) {
    var set = listeners.get(event);
    if (!set) return;
    set.delete(cb);
    if (set.size === 0) listeners.delete(event);
  }

  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (cb) {
      try {
        cb(payload);
      } catch (err) {
        console.error(err);
      }
    });
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(path);
  }

  function cloudServer() {
    return Promise.resolve(/^https?:\/\//.test(CLOUD_SERVER) ? CLOUD_SERVER : null);
  }

  Object.defineProperty(window, '__MORVIKA__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      convertFileSrc: convertFileSrc,
      cloudServer: cloudServer,
      __emit: emit,
      __answer: answer,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
