#!/usr/bin/env python3
# The include graph of host/ by folder: the edges between folders, the folders that reach each
# other, the levels, and the includes against the allowed order (docs/architecture.md).
# Usage: scripts/include-graph.py [source root] [order, lowest first, comma-separated]
import os,re,sys,collections
root=sys.argv[1] if len(sys.argv)>1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),'..')
host=os.path.join(root,'host')
files={}
for d,_,fs in os.walk(host):
    for f in fs:
        if f.endswith(('.h','.cpp')):
            files.setdefault(f,[]).append(os.path.relpath(os.path.join(d,f),host))
edges=collections.Counter(); detail=collections.defaultdict(list)
for name,paths in files.items():
    for p in paths:
        src=p.split('/')[0]
        for line in open(os.path.join(host,p),encoding='utf-8',errors='replace'):
            m=re.match(r'\s*#\s*include\s+"([^"]+)"',line)
            if not m: continue
            inc=os.path.basename(m.group(1))
            if inc in files:
                dst=files[inc][0].split('/')[0]
                if dst!=src:
                    edges[(src,dst)]+=1; detail[(src,dst)].append(f"{p} -> {files[inc][0]}")
folders=sorted({p.split('/')[0] for ps in files.values() for p in ps if '/' in p})
print("folder edges:")
for (a,b),n in sorted(edges.items()): print(f"  {a} -> {b}: {n}")
# levels via longest path ignoring cycles: detect SCCs
adj=collections.defaultdict(set)
for (a,b) in edges: adj[a].add(b)
idx={};low={};st=[];on=set();sccs=[];c=[0]
def sc(v):
    idx[v]=low[v]=c[0];c[0]+=1;st.append(v);on.add(v)
    for w in adj[v]:
        if w not in idx: sc(w);low[v]=min(low[v],low[w])
        elif w in on: low[v]=min(low[v],idx[w])
    if low[v]==idx[v]:
        s=[]
        while True:
            w=st.pop();on.discard(w);s.append(w)
            if w==v:break
        sccs.append(s)
for f in folders:
    if f not in idx: sc(f)
comp={v:i for i,s in enumerate(sccs) for v in s}
print("cycles (folders that reach each other):",[s for s in sccs if len(s)>1])
lvl={}
def level(ci):
    if ci in lvl: return lvl[ci]
    lvl[ci]=0
    deps={comp[w] for v in sccs[ci] for w in adj[v] if comp[w]!=ci}
    lvl[ci]=1+max((level(d) for d in deps),default=-1)
    return lvl[ci]
for i in range(len(sccs)): level(i)
print("levels:")
for L in sorted(set(lvl.values())):
    print(f"  {L}: "+", ".join(sorted(v for i,s in enumerate(sccs) if lvl[i]==L for v in s)))
order=(sys.argv[2] if len(sys.argv)>2 else 'core,net,data,reports,dialogs,controls,routines,base').split(',')
if order:
    rank={f:i for i,f in enumerate(order)}
    wrong=[(k,v) for k in edges for v in detail[k] if rank.get(k[0],99)<=rank.get(k[1],99)]
    print(f"wrong-way includes against {order}: {len(wrong)}")
    for k,v in wrong: print("   ",v)
