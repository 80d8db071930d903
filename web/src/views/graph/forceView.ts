// The drawing of a graph with force-graph: colours from the page's style
// variables, node sizes and labels, and the pointer callbacks the view needs.
import ForceGraph from 'force-graph'
import { allWithin, relativeTransform, sameTransform, sampleStride, segmentMeets, type Area, type ViewTransform } from './frameCache'
import { linkEnds, linksOf, springForce, type LinkEnds } from './linkForce'
import { labelShown } from './vaultGraph'

export interface ViewNode {
  id: string
  label: string
  radius: number
  degree: number
  grey: boolean
  highlight?: boolean
  x?: number
  y?: number
  fx?: number
  fy?: number
}

export interface ViewLink {
  source: string | ViewNode
  target: string | ViewNode
}

export interface ForceViewHandlers {
  nodeClick(node: ViewNode): void
  nodeRightClick(node: ViewNode, event: MouseEvent): void
  linkClick(link: ViewLink): void
  backgroundClick(at: { x: number; y: number }): void
  nodeDragEnd(node: ViewNode): void
  /** The layout stopped moving; its final frame is not drawn yet. */
  layoutStop(): void
  /** The stopped layout's frame is drawn. */
  engineStop(): void
}

export const COOLDOWN_MS = 2400
const LINK_WIDTH = 0.8
/** Labels smaller than this on screen cannot be read and are not drawn. */
const MIN_LABEL_PX = 5
const LABEL_PX = 11
/**
 * Sizes from which the graph is drawn by the large-graph path: links drawn
 * here in batches, a sample of them while the layout moves, and the settled
 * picture kept in a bitmap so that panning and dragging redraw little.
 */
const LARGE_GRAPH = 2000
const LARGE_LINKS = 8000
/** Links drawn per frame while a large layout moves. */
const MOVING_LINKS = 6000
/** Segments or circles per path: one huge path rasterizes far slower than several. */
const PATH_BATCH = 1000
/** A large layout gets fewer ticks within the cooling time, so it cools faster per tick. */
const LARGE_ALPHA_DECAY = 0.06
const ALPHA_DECAY = 0.0228

interface Colours {
  node: string
  active: string
  line: string
  text: string
  background: string
}

function readColours(): Colours {
  const css = getComputedStyle(document.documentElement)
  const v = (name: string, fallback: string) => css.getPropertyValue(name).trim() || fallback
  return {
    node: v('--graph-node', '#9a9ca3'),
    active: v('--graph-node-active', '#7c6cf0'),
    line: v('--graph-line', v('--graph-link', '#4a4d55')),
    text: v('--graph-text', '#dcdde0'),
    background: v('--background-primary', '#1e1f22'),
  }
}

const GREY = 'rgba(128, 128, 128, 0.55)'

/** Notes when a stage of showing a graph is reached, for profiles and benchmarks (the latest of each is kept). */
export function markStage(name: string): void {
  const mark = `graph:${name}`
  performance.clearMarks(mark)
  performance.mark(mark)
}

export interface ForceView {
  /**
   * Shows a new graph and lays it out. `linkPointer` says whether links answer
   * the pointer (off for the automatic graph, whose links are not edited).
   */
  setData(nodes: ViewNode[], links: ViewLink[], linkPointer: boolean): void
  /** The links last given (left as they were: their ends may be ids or nodes). */
  links(): ViewLink[]
  refreshColours(): void
  relayout(): void
  resize(width: number, height: number): void
  /** Screen position of a node relative to the canvas, once laid out. */
  screenOf(id: string): { x: number; y: number } | null
  /** Keeps the current zoom and pan through later data changes. */
  holdView(): void
  /** Zooms so that every node is on screen. */
  fit(): void
  redraw(): void
  destroy(): void
}

export function createForceView(host: HTMLElement, on: ForceViewHandlers): ForceView {
  let colours = readColours()
  let nodes: ViewNode[] = []
  let links: ViewLink[] = []
  let ends: LinkEnds = linkEnds([], [])
  let large = false
  let linkPointer = true
  /** The layout is still moving after the last data change or re-layout. */
  let running = false
  /** A large layout has stopped; the view hears it once the full frame is drawn. */
  let announce = false
  /** This frame shows the settled picture of a large graph. */
  let drewSettled = false
  /** The node being dragged in a large graph, with its links (drawn live). */
  let dragged: ViewNode | null = null
  let draggedIndex = -1
  let draggedLinks: number[] = []
  /** No tick of the current layout has run yet. */
  let unstarted = false
  /** The view is being panned or zoomed: the bitmap is moved, not redrawn. */
  let moving = false
  /** Bumped whenever the settled picture changes (positions, colours, marks). */
  let version = 0
  const cache = document.createElement('canvas')
  let cached: { t: ViewTransform; version: number; without: ViewNode | null } | null = null

  // Made unattached, sized, then started on the host: started at once it
  // would size its canvases to the window, and each later size change
  // allocates both canvases again.
  const graph = new (ForceGraph as unknown as new () => ForceGraph<ViewNode, ViewLink>)()
  graph.width(host.clientWidth).height(host.clientHeight)
  ;(graph as unknown as (element: HTMLElement) => void)(host)
  const noLink = () => {}
  // The springs come from springForce (set with the data), not from the
  // library's link force, which would resolve every link by id again.
  graph.d3Force('link', null)
  graph
    .nodeId('id')
    .nodeRelSize(1)
    .nodeVal((n) => n.radius * n.radius)
    .nodeLabel(() => '')
    .linkWidth(LINK_WIDTH)
    .backgroundColor(colours.background)
    .cooldownTime(COOLDOWN_MS)
    .onNodeClick((n) => on.nodeClick(n))
    .onNodeRightClick((n, e) => on.nodeRightClick(n, e))
    .onLinkClick((l) => on.linkClick(l))
    .onBackgroundClick((e) => {
      const rect = host.getBoundingClientRect()
      on.backgroundClick(graph.screen2GraphCoords(e.clientX - rect.left, e.clientY - rect.top))
    })
    .onNodeDrag((n) => {
      if (large && dragged !== n) {
        dragged = n
        draggedIndex = nodes.indexOf(n)
        draggedLinks = linksOf(ends, draggedIndex)
        // Hover is off during a drag anyway; this also spares force-graph's
        // repaint of its hit canvas (every node, one by one) while dragging.
        graph.enablePointerInteraction(false)
      }
    })
    .onNodeDragEnd((n) => {
      if (dragged) {
        dragged = null
        draggedIndex = -1
        draggedLinks = []
        graph.enablePointerInteraction(true)
        version++
        requestRedraw()
      }
      on.nodeDragEnd(n)
    })
    .onEngineTick(() => {
      if (!unstarted) return
      unstarted = false
      markStage('layout-start')
    })
    .onEngineStop(() => {
      markStage('layout-stop')
      if (!large) {
        running = false
        on.layoutStop()
        on.engineStop()
        return
      }
      // A settled large graph is not set moving again by a drag: only the
      // dragged node follows the pointer (see cooldownTicks below).
      if (!running) return
      running = false
      graph.cooldownTicks(0)
      on.layoutStop()
      version++
      announce = true
      requestRedraw()
    })
    .onZoom(() => {
      moving = true
    })
    .onZoomEnd(() => {
      moving = false
      requestRedraw()
    })
    // Nodes are drawn in one pass per colour below (force-graph fills them one
    // by one); its own hit-testing canvas still draws each node.
    .nodeCanvasObjectMode(() => 'replace')
    .nodeCanvasObject(() => {})
    .onRenderFramePre((ctx, scale) => {
      drewSettled = false
      if (large && !unplaced()) drawLarge(ctx, scale)
    })
    .onRenderFramePost((ctx, frameScale) => {
      if (unplaced()) return
      // The layout stops in the middle of a frame, after the moving picture
      // was drawn and maybe with a new zoom (the fit): the settled picture
      // replaces it in this same frame.
      const scale = running ? frameScale : graph.zoom()
      if (large && !running && !drewSettled) {
        ctx.save()
        ctx.setTransform(1, 0, 0, 1, 0, 0)
        ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height)
        ctx.restore()
        drawLarge(ctx, scale)
      }
      const view = visibleArea(scale)
      if (!large || running) drawNodes(ctx, nodes, view)
      else if (dragged) drawNodes(ctx, [dragged], view)
      drawLabels(ctx, scale, view)
      if (announce && drewSettled) {
        announce = false
        markStage('drawn')
        on.engineStop()
      }
    })
  paint()

  function paint(): void {
    // New accessor functions make force-graph repaint with the current colours and marks.
    graph.nodeColor((n) => colourOf(n))
    graph.linkColor(() => colours.line)
    version++
  }

  /** A new graph before its first tick: nothing has a place to be drawn at yet. */
  function unplaced(): boolean {
    return unstarted && nodes.length > 0 && nodes[0].x === undefined
  }

  /** force-graph draws only when something changed; this says something did. */
  function requestRedraw(): void {
    graph.nodeVisibility(() => true)
  }

  /** The graph area on screen, with a margin for labels wider than their node. */
  function visibleArea(scale: number): Area {
    const a = graph.screen2GraphCoords(0, 0)
    const b = graph.screen2GraphCoords(graph.width(), graph.height())
    const margin = 120 / scale
    return { x0: a.x - margin, y0: a.y - margin, x1: b.x + margin, y1: b.y + margin }
  }

  const onScreen = (n: ViewNode, v: Area) =>
    n.x !== undefined && n.y !== undefined && n.x >= v.x0 && n.x <= v.x1 && n.y >= v.y0 && n.y <= v.y1

  function colourOf(n: ViewNode): string {
    return n.highlight ? colours.active : n.grey ? GREY : colours.node
  }

  function drawNodes(ctx: CanvasRenderingContext2D, list: readonly ViewNode[], v: Area, skip: ViewNode | null = null): void {
    const byColour = new Map<string, ViewNode[]>()
    for (const n of list) {
      if (n === skip || !onScreen(n, v)) continue
      const c = colourOf(n)
      const same = byColour.get(c)
      if (same) same.push(n)
      else byColour.set(c, [n])
    }
    for (const [colour, same] of byColour) {
      ctx.fillStyle = colour
      for (let i = 0; i < same.length; i += PATH_BATCH) {
        ctx.beginPath()
        for (let j = i; j < Math.min(same.length, i + PATH_BATCH); j++) {
          const n = same[j]
          ctx.moveTo(n.x! + n.radius, n.y!)
          ctx.arc(n.x!, n.y!, n.radius, 0, 2 * Math.PI)
        }
        ctx.fill()
      }
    }
  }

  /**
   * Straight links on screen: the links numbered `pick(0)` … `pick(count - 1)`,
   * leaving out those of node `skip`; `cull` tests each against the area.
   */
  function drawLinks(ctx: CanvasRenderingContext2D, scale: number, v: Area, cull: boolean, count: number, pick: (k: number) => number, skip = -1): void {
    const { source, target } = ends
    ctx.save()
    ctx.strokeStyle = colours.line
    ctx.lineWidth = LINK_WIDTH / scale
    ctx.beginPath()
    let drawn = 0
    for (let k = 0; k < count; k++) {
      const i = pick(k)
      const s = source[i]
      const t = target[i]
      if (s === skip || t === skip) continue
      const a = nodes[s]
      const b = nodes[t]
      if (cull && !segmentMeets(a, b, v)) continue
      ctx.moveTo(a.x!, a.y!)
      ctx.lineTo(b.x!, b.y!)
      if (++drawn % PATH_BATCH === 0) {
        ctx.stroke()
        ctx.beginPath()
      }
    }
    ctx.stroke()
    ctx.restore()
  }

  /** Every `stride`-th link. */
  function drawEvery(ctx: CanvasRenderingContext2D, scale: number, v: Area, cull: boolean, stride: number, skip = -1): void {
    drawLinks(ctx, scale, v, cull, Math.ceil(ends.source.length / stride), (k) => k * stride, skip)
  }

  /** Gives the bitmap of the settled picture its size ahead, so the last frame does not pay for it. */
  function sizeCache(width: number, height: number): CanvasRenderingContext2D {
    const c = cache.getContext('2d')!
    // Setting a canvas's size, even to the one it has, allocates it anew.
    if (cache.width !== width || cache.height !== height) {
      cache.width = width
      cache.height = height
      c.clearRect(0, 0, 1, 1)
    }
    return c
  }

  function drawLarge(ctx: CanvasRenderingContext2D, scale: number): void {
    const view = visibleArea(scale)
    if (running) {
      drawEvery(ctx, scale, view, true, sampleStride(ends.source.length, MOVING_LINKS))
      sizeCache(ctx.canvas.width, ctx.canvas.height)
      return
    }
    drewSettled = true
    const m = ctx.getTransform()
    const t = { k: m.a, x: m.e, y: m.f }
    const stale =
      !cached ||
      cached.version !== version ||
      cached.without !== dragged ||
      cache.width !== ctx.canvas.width ||
      cache.height !== ctx.canvas.height ||
      (!moving && !sameTransform(cached.t, t))
    if (stale) {
      const c = sizeCache(ctx.canvas.width, ctx.canvas.height)
      c.setTransform(1, 0, 0, 1, 0, 0)
      c.clearRect(0, 0, cache.width, cache.height)
      c.setTransform(t.k, 0, 0, t.k, t.x, t.y)
      drawEvery(c, scale, view, !allWithin(nodes, view), 1, draggedIndex)
      drawNodes(c, nodes, view, dragged)
      cached = { t, version, without: dragged }
    }
    const r = relativeTransform(cached!.t, t)
    ctx.save()
    ctx.setTransform(r.k, 0, 0, r.k, r.x, r.y)
    ctx.drawImage(cache, 0, 0)
    ctx.restore()
    if (dragged) drawLinks(ctx, scale, view, true, draggedLinks.length, (k) => draggedLinks[k])
  }

  function drawLabels(ctx: CanvasRenderingContext2D, scale: number, v: Area): void {
    const screenPx = LABEL_PX * Math.min(1, scale)
    if (screenPx < MIN_LABEL_PX) return
    const size = screenPx / scale
    ctx.save()
    ctx.font = `${size}px sans-serif`
    ctx.textAlign = 'center'
    ctx.textBaseline = 'top'
    ctx.fillStyle = colours.text
    for (const n of nodes) {
      if (!labelShown(scale, n.degree) || !onScreen(n, v)) continue
      ctx.fillText(n.label, n.x!, n.y! + n.radius + 1.5 / scale)
    }
    ctx.restore()
  }

  /**
   * Large graphs draw their links themselves; force-graph still walks them for
   * its hit canvas when links answer the pointer, and skips them otherwise.
   */
  function showLinks(): void {
    graph.linkVisibility(!large || linkPointer)
    graph.linkCanvasObject(large ? noLink : (null as never))
  }

  function restart(): void {
    running = true
    unstarted = true
    announce = false
    cached = null
    graph.cooldownTicks(Infinity)
  }

  return {
    setData(next, nextLinks, pointer) {
      nodes = next
      links = nextLinks
      linkPointer = pointer
      ends = linkEnds(next, nextLinks)
      large = next.length > LARGE_GRAPH || ends.source.length > LARGE_LINKS
      if (dragged) graph.enablePointerInteraction(true)
      dragged = null
      draggedIndex = -1
      draggedLinks = []
      restart()
      graph.d3Force('spring', springForce(next, ends) as never)
      // A coarser many-body approximation keeps ticks of large graphs short.
      const charge = graph.d3Force('charge') as unknown as { theta?: (t: number) => unknown } | undefined
      charge?.theta?.(large ? 1.5 : 0.9)
      graph.d3AlphaDecay(large ? LARGE_ALPHA_DECAY : ALPHA_DECAY)
      graph.linkPointerAreaPaint(linkPointer ? (undefined as never) : noLink)
      showLinks()
      // The library gets the links only where it draws them or they answer
      // the pointer; it is handed fresh objects with node ends, as it writes
      // its own fields into them.
      const { source, target } = ends
      const handed = large && !linkPointer ? [] : Array.from(source, (s, k) => ({ source: next[s], target: next[target[k]] }))
      graph.graphData({ nodes: next, links: handed })
      markStage('handed')
    },
    links() {
      return links
    },
    refreshColours() {
      colours = readColours()
      graph.backgroundColor(colours.background)
      paint()
    },
    relayout() {
      for (const n of nodes) {
        n.fx = undefined
        n.fy = undefined
      }
      restart()
      graph.d3ReheatSimulation()
    },
    resize(width, height) {
      // Setting a size reallocates the canvases, even to the same size.
      if (width === graph.width() && height === graph.height()) return
      graph.width(width).height(height)
    },
    screenOf(id) {
      const n = nodes.find((x) => x.id === id)
      if (!n || n.x === undefined || n.y === undefined) return null
      return graph.graph2ScreenCoords(n.x, n.y)
    },
    holdView() {
      // force-graph re-zooms by node count after each data change for as long
      // as the zoom is its own default; a zoom a hair off it is left alone.
      graph.zoom(graph.zoom() * (1 + 1e-6), 0)
    },
    fit() {
      if (!nodes.length) return
      graph.zoomToFit(0, 40)
      // A small graph is not blown up past twice its size.
      if (graph.zoom() > 2) graph.zoom(2, 0)
    },
    redraw: paint,
    destroy() {
      graph.pauseAnimation()
      graph._destructor()
    },
  }
}
