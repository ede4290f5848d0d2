/*
 * Cloud kit: the global `uniCloud` the pages call for the database, cloud functions,
 * the account object and uploads. A plain script (loaded before the entry module), so
 * it stays free of imports and build steps.
 *
 * Service address, decided at every call so a later page script can still set it:
 *   1. window.TAMSA_SERVICE_URL, when a non-empty string;
 *   2. the page's own origin when the page is served over http(s) (the service serves dist/);
 *   3. <meta name="tamsa-service-url" content="..."> (inside the desktop shell);
 *   4. http://127.0.0.1:8787.
 */
(function (global) {
  'use strict';

  var TOKEN_KEY = 'uni_id_token';
  var EXPIRED_KEY = 'uni_id_token_expired';
  var DEFAULT_URL = 'http://127.0.0.1:8787';

  function serviceUrl() {
    var url = global.TAMSA_SERVICE_URL;
    if (typeof url !== 'string' || !url) {
      var loc = global.location;
      if (loc && (loc.protocol === 'http:' || loc.protocol === 'https:')) {
        url = loc.origin;
      } else {
        var meta = global.document && global.document.querySelector('meta[name="tamsa-service-url"]');
        var content = meta && meta.getAttribute('content');
        // An unreplaced build placeholder such as %VITE_SERVICE_URL% counts as missing.
        url = content && content.indexOf('%') < 0 ? content : DEFAULT_URL;
      }
    }
    return url.replace(/\/+$/, '');
  }

  function storage() {
    try {
      return global.localStorage || null;
    } catch (e) {
      return null; // storage can be forbidden (opaque origins); run as a guest then
    }
  }

  function currentToken() {
    var ls = storage();
    if (!ls) return '';
    var token = ls.getItem(TOKEN_KEY);
    var expired = Number(ls.getItem(EXPIRED_KEY));
    if (!token || !(expired > Date.now())) return '';
    return token;
  }

  function keepNewToken(reply) {
    var candidates = [reply, reply && reply.result];
    for (var i = 0; i < candidates.length; i++) {
      var c = candidates[i];
      var nt = c && typeof c === 'object' ? c.newToken : null;
      if (nt && typeof nt.token === 'string' && nt.token && nt.tokenExpired != null) {
        var ls = storage();
        if (ls) {
          ls.setItem(TOKEN_KEY, nt.token);
          ls.setItem(EXPIRED_KEY, String(nt.tokenExpired));
        }
        return;
      }
    }
  }

  function failure(errCode, errMsg, detail) {
    var err = new Error(errMsg || String(errCode));
    err.errCode = errCode;
    err.errMsg = errMsg;
    err.detail = detail || { errCode: errCode, errMsg: errMsg };
    return err;
  }

  // Every failure carries errCode, errMsg and detail, and errMsg is something a user can read:
  // the dialogs show it as it stands.
  var NETWORK_MESSAGE = '网络连接失败，请检查网络后重试';
  var SERVER_MESSAGE = '服务器繁忙，请稍后再试';
  var REPLY_MESSAGE = '服务器返回了无法识别的数据';

  function networkFailure(cause) {
    var err = failure('network-error', NETWORK_MESSAGE);
    err.cause = cause;
    return err;
  }

  function readReply(res) {
    // The body can break off too (connection reset): that is a network failure as well.
    return res.text().then(function (text) {
      var reply = null;
      try {
        reply = text ? JSON.parse(text) : null;
      } catch (e) {
        reply = null;
      }
      if (reply) keepNewToken(reply);
      if (!res.ok) {
        var code = reply && reply.errCode != null ? reply.errCode : 'http-' + res.status;
        var msg = reply && reply.errMsg ? reply.errMsg : SERVER_MESSAGE + '（HTTP ' + res.status + '）';
        throw failure(code, msg, reply && reply.errCode != null ? reply : undefined);
      }
      if (reply === null) throw failure('bad-reply', REPLY_MESSAGE);
      return reply;
    }, function (cause) {
      throw networkFailure(cause);
    });
  }

  function send(path, body, isForm) {
    return isForm ? post(path, body) : post(path, JSON.stringify(body === undefined ? {} : body), 'application/json');
  }

  function post(path, body, contentType) {
    var headers = {};
    var token = currentToken();
    if (token) headers.Authorization = 'Bearer ' + token;
    if (contentType) headers['Content-Type'] = contentType;
    return global
      .fetch(serviceUrl() + path, { method: 'POST', headers: headers, body: body })
      .then(readReply, function (cause) {
        // fetch rejects with a bare TypeError when the service cannot be reached.
        throw networkFailure(cause);
      });
  }

  // --- database ---------------------------------------------------------------

  function Query(collection, state) {
    this._c = collection;
    this._s = state || {};
  }

  function extend(q, key, value) {
    var s = {};
    for (var k in q._s) s[k] = q._s[k];
    s[key] = value;
    return new Query(q._c, s);
  }

  Query.prototype.doc = function (id) {
    return extend(this, 'doc', id);
  };
  Query.prototype.where = function (where) {
    return extend(this, 'where', where);
  };
  Query.prototype.field = function (field) {
    return extend(this, 'field', field);
  };
  // Writes to one document go out one at a time, in the order the page made them: two sent
  // side by side may reach the database in either order, and an older one landing last would
  // undo the newer (a rename lost under an answer's save). A write keeps the data it was given
  // when it was made, not what that object holds by the time its turn comes.
  var docWrites = {};
  function noop() {}

  function inTurn(key, body) {
    var text = JSON.stringify(body);
    var go = function () {
      return post('/cloud/db', text, 'application/json');
    };
    var result = (docWrites[key] || Promise.resolve()).then(go, go);
    var settled = result.then(noop, noop);
    docWrites[key] = settled;
    settled.then(function () {
      if (docWrites[key] === settled) delete docWrites[key];
    });
    return result;
  }

  Query.prototype._run = function (action, data) {
    var body = { collection: this._c, action: action };
    for (var k in this._s) body[k] = this._s[k];
    if (data !== undefined) body.data = data;
    var oneDoc = (action === 'update' || action === 'remove') && this._s.doc !== undefined && this._s.where === undefined;
    var sent = oneDoc ? inTurn(this._c + '/' + this._s.doc, body) : send('/cloud/db', body);
    return sent.then(function (reply) {
      if (reply.success === undefined) reply.success = true;
      return reply;
    });
  };
  Query.prototype.get = function () {
    return this._run('get');
  };
  Query.prototype.add = function (data) {
    return this._run('add', data);
  };
  Query.prototype.update = function (data) {
    return this._run('update', data);
  };
  Query.prototype.remove = function () {
    return this._run('remove');
  };

  // --- the kit ----------------------------------------------------------------

  function checkName(name, what) {
    if (typeof name !== 'string' || !/^[A-Za-z0-9_-]+$/.test(name)) {
      var err = failure('bad-name', '请求的云端接口不存在');
      err.message = '[uniCloud] bad ' + what + ' name: ' + name;
      throw err;
    }
  }

  function fileFrom(filePath) {
    if (typeof filePath === 'string') {
      // An object URL (or any address the page may read): fetch its bytes first.
      return global.fetch(filePath).then(
        function (res) {
          if (!res.ok) throw failure('file-read', '无法读取要上传的文件');
          return res.blob();
        },
        function () {
          throw failure('file-read', '无法读取要上传的文件');
        }
      );
    }
    return Promise.resolve(filePath);
  }

  var uniCloud = {
    database: function () {
      return {
        collection: function (name) {
          return new Query(name);
        },
      };
    },

    callFunction: function (options) {
      var name = options && options.name;
      try {
        checkName(name, 'function');
      } catch (e) {
        return Promise.reject(e);
      }
      return send('/cloud/function/' + name, (options && options.data) || {});
    },

    importObject: function (objectName) {
      checkName(objectName, 'object');
      var target = {};
      return new Proxy(target, {
        get: function (_, method) {
          // Not a thenable: `await importObject(...)` must give the object back.
          if (typeof method !== 'string' || method === 'then') return undefined;
          return function (arg) {
            try {
              checkName(method, 'method');
            } catch (e) {
              return Promise.reject(e);
            }
            return send('/cloud/object/' + objectName + '/' + method, arg === undefined ? {} : arg).then(
              function (reply) {
                if (reply.errCode && reply.errCode !== '0') {
                  throw failure(reply.errCode, reply.errMsg, reply);
                }
                return reply;
              }
            );
          };
        },
      });
    },

    uploadFile: function (options) {
      var cloudPath = (options && options.cloudPath) || '';
      return fileFrom(options && options.filePath).then(function (blob) {
        if (!blob || typeof blob.size !== 'number') throw failure('no-file', '没有选择要上传的文件');
        var form = new global.FormData();
        form.append('cloudPath', cloudPath);
        form.append('cloudPathAsRealPath', options && options.cloudPathAsRealPath ? 'true' : 'false');
        var fileName = cloudPath.split('/').pop() || blob.name || 'file';
        // A File carries its name everywhere; some FormData versions drop the third argument.
        var file = new global.File([blob], fileName, { type: blob.type || 'application/octet-stream' });
        form.append('file', file);
        return send('/cloud/upload', form, true);
      });
    },

    // Where the kit sends its calls; for diagnostics and for page code that builds addresses.
    serviceUrl: serviceUrl,
  };

  global.uniCloud = uniCloud;
})(typeof window !== 'undefined' ? window : globalThis);
