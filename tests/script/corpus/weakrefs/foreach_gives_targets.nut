// foreach over a table or an array reads a stored weak reference as its target, or null once the
// target has died, the same as indexing does.
function make() { return { n = 1 }; }
var kept = { n = 2 };
var arr = [kept.weakref(), make().weakref(), 7];
var tab = { live = kept.weakref(), dead = make().weakref() };
collectgarbage();
foreach (i, v in arr)
    print(i + " " + typeof v + " " + (v == null ? "null" : (typeof v == "table" ? v.n : v)) + " " +
          typeof arr[i] + "\n");
var names = [];
foreach (k, v in tab)
    names.append(k + " " + typeof v + " " + (v == null ? "null" : v.n) + " " + typeof tab[k]);
names.sort();
foreach (line in names)
    print(line + "\n");
class Holder {
    w = null;
}
var h = Holder();
h.w = kept.weakref();
foreach (k, v in h)
    print(k + " " + typeof v + "\n");
