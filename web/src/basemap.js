// What lies under the vehicle: the online tiles, an offline map file (pictures or vector tiles), the night look,
// and the datum everything on top is drawn in.
import TileLayer from 'ol/layer/Tile.js';
import VectorTileLayer from 'ol/layer/VectorTile.js';
import XYZ from 'ol/source/XYZ.js';
import TileState from 'ol/TileState.js';
import { fromLonLat, toLonLat, transformExtent } from 'ol/proj.js';
import { wgs84ToGcj02, gcj02ToWgs84, isNight } from './geo.js';
import { attributionHtml } from './attribution.js';
import { areaCovers, chooseMap, mapLayerOptions, usableMap } from './maps.js';
import { showVectorMap, styleVectorMap } from './vectormap.js';

const $ = (id) => document.getElementById(id);
const TILE_NOTE_MS = 30000;   // a tile error this recent, with none loaded since, shows the note
const TILE_RETRY_MS = 15000;  // a tile that failed is asked for again this much later
const TILE_NOTE = '地图瓦片无法加载（可能没有网络）';
const ADD_MAPS = '，可在设置中添加离线地图';
const MAP_CHOICE = 'quorvane.map';

function storedChoice() {
  try {
    return window.localStorage.getItem(MAP_CHOICE);
  } catch {
    return null;  // storage turned off: Config.ini's choice
  }
}

export class BaseMap {
  // `where()`: the vehicle drawn (WGS-84 [lon, lat]) or null; `onDatum()` once what is on top must be drawn again.
  constructor({ where, onDatum }) {
    this.where = where;
    this.onDatum = onDatum;
    this.datum = 'WGS84';        // of what is drawn on top: the offline map shown, else the online tiles
    this.onlineDatum = 'WGS84';
    this.tileUrl = '';
    this.maps = [];              // as /maps lists them
    this.mapsKnown = false;      // the list read once (or failed): until then no online tile is asked for
    this.shown = null;           // the offline map shown, or null for the online tiles
    this.extent = null;          // the extent its layer is held to, in the view's projection
    this.area = null;            // its bounds in degrees (east past 180 across the date line)
    this.minZoom = 0;
    this.preferred = '';         // Config.ini's [Web] Map
    this.nightSetting = 'off';   // Config.ini's [Web] Night: "auto", "on" or "off"
    this.nightChoice = null;     // the page's switch, once used
    this.night = false;
    this.vector = null;          // the vector map drawn: { id, styleFile, night, schema, ownStyle, layers }
    this.tileErrors = 0;
    this.lastTileError = 0;
    this.lastTileLoad = 0;
    this.tiles = new TileLayer({ className: 'qv-raster', visible: false });  // shown once the maps are known
    this.fileTiles = new TileLayer({ visible: false, className: 'qv-raster' });  // over the online tiles where it has none
    // Lines and areas drawn into its tiles, labels drawn upright each frame and kept from overlapping.
    this.vectorTiles = new VectorTileLayer({ visible: false, declutter: true, renderMode: 'hybrid' });
  }

  layers() {
    return [this.tiles, this.fileTiles, this.vectorTiles];
  }

  attach(map, view) {
    this.map = map;
    this.view = view;
    // Before the view is drawn where it has moved to: the online tiles are never asked for there needlessly.
    view.on('change', () => this.showOnlineWhereWanted());
    map.on('change:size', () => this.showOnlineWhereWanted());
    $('mapchoice').addEventListener('change', () => this.onMapChoice());
    $('mapchoice').addEventListener('focus', () => this.loadMaps());
    $('nightbox').hidden = false;
    $('night').addEventListener('change', () => {
      this.nightChoice = $('night').checked;
      this.updateNight();
    });
  }

  // Drawn coordinates: in the tiles' datum, in the view's projection.
  toMap(lonLat) {
    return fromLonLat(this.datum === 'GCJ02' ? wgs84ToGcj02(lonLat[0], lonLat[1]) : lonLat);
  }

  fromMap(coordinate) {
    const [lon, lat] = toLonLat(coordinate);
    return this.datum === 'GCJ02' ? gcj02ToWgs84(lon, lat) : [lon, lat];
  }

  setTiles(settings) {
    const datum = settings.datum === 'GCJ02' ? 'GCJ02' : 'WGS84';
    if (typeof settings.map === 'string' && settings.map !== this.preferred) {
      this.preferred = settings.map;
      this.showChosenMap();
    }
    if (['auto', 'on', 'off'].includes(settings.night) && settings.night !== this.nightSetting) {
      this.nightSetting = settings.night;
      this.updateNight();
    }
    if (settings.tileUrl === this.tileUrl && datum === this.onlineDatum) return;
    this.tileUrl = settings.tileUrl;
    this.onlineDatum = datum;
    const source = new XYZ({
      url: settings.tileUrl,
      attributions: settings.attribution ? attributionHtml(settings.attribution) : undefined,
      attributionsCollapsible: false,
      maxZoom: settings.maxZoom || 19,
    });
    source.on('tileloaderror', (event) => {
      this.tileErrors += 1;
      this.lastTileError = Date.now();
      // The network comes back: a tile that failed is asked for again a while later, as long as it is wanted.
      const tile = event.tile;
      setTimeout(() => {
        if (this.tiles.getSource() === source && tile.getState() === TileState.ERROR) tile.load();
      }, TILE_RETRY_MS);
    });
    source.on('tileloadend', () => {
      this.lastTileLoad = Date.now();
    });
    this.tiles.setSource(source);
    this.setDatum(this.shown ? this.shown.datum : datum);
  }

  setDatum(datum) {
    this.datum = datum === 'GCJ02' ? 'GCJ02' : 'WGS84';
    this.onDatum();
  }

  // Listed again each time the switcher is opened, so a file added meanwhile shows.
  async loadMaps() {
    try {
      const answer = await fetch('/maps', { cache: 'no-store' });
      if (answer.ok) this.maps = await answer.json();
    } catch (err) {
      console.error('Quorvane: the maps could not be listed', err);
    }
    this.mapsKnown = true;
    this.showOnlineWhereWanted();
    this.fillSwitcher();
    this.showChosenMap();
  }

  fillSwitcher() {
    const select = $('mapchoice');
    const options = [new Option('在线地图', 'online')];
    for (const m of this.maps) {
      const usable = usableMap(m);
      const option = new Option(usable ? m.name : `${m.name}（${m.error || '无法显示'}）`, m.id);
      option.disabled = !usable;
      options.push(option);
    }
    select.replaceChildren(...options);
    $('maps').hidden = false;
    select.value = this.shown ? this.shown.id : 'online';
  }

  showChosenMap() {
    const chosen = chooseMap(this.maps, storedChoice(), this.preferred);
    // The same map as before is left as it is drawn, unless a style was put beside it (or taken away) meanwhile.
    const drawnAlready = !chosen || (chosen.kind === 'vector'
      ? this.vector && this.vector.id === chosen.id && this.vector.styleFile === !!chosen.style
      : this.fileTiles.getSource());
    const same = (chosen ? chosen.id : null) === (this.shown ? this.shown.id : null) && drawnAlready;
    this.shown = chosen;
    const options = chosen ? mapLayerOptions(chosen) : null;
    this.minZoom = options ? options.minZoom : 0;
    this.extent = options && options.extent ? transformExtent(options.extent, 'EPSG:4326', 'EPSG:3857') : null;
    this.area = options ? options.area : null;
    $('mapchoice').value = chosen ? chosen.id : 'online';
    if (!same && chosen && chosen.kind === 'vector') this.showVectorMap(chosen);
    if (!same && chosen && chosen.kind !== 'vector') {
      this.fileTiles.setSource(new XYZ({
        url: options.url,
        maxZoom: options.maxZoom,
        minZoom: options.minZoom,
        attributions: chosen.attribution ? attributionHtml(chosen.attribution) : undefined,
        attributionsCollapsible: false,
      }));
      this.fileTiles.setExtent(this.extent || undefined);
      this.fileTiles.setMinZoom(options.layerMinZoom);
    }
    this.fileTiles.setVisible(!!chosen && chosen.kind !== 'vector');
    if (!same && chosen && !this.where()) this.showWholeMap(chosen);
    this.showOnlineWhereWanted();
    this.vectorTiles.setVisible(!!chosen && chosen.kind === 'vector');
    if (!chosen || chosen.kind !== 'vector') this.vector = null;
    const datum = chosen ? chosen.datum : this.onlineDatum;
    if (!same || datum !== this.datum) this.setDatum(datum);
  }

  // Before the first fix, the page shows the map file chosen: all of it, at a level the file has.
  showWholeMap(m) {
    const options = mapLayerOptions(m);
    const size = this.map.getSize();
    if (this.area && size) {
      this.view.fit(transformExtent(this.area, 'EPSG:4326', 'EPSG:3857'), { size, maxZoom: options.maxZoom });
    }
    if (this.view.getZoom() < options.minZoom) this.view.setZoom(options.minZoom);
  }

  showVectorMap(m) {
    return showVectorMap(this, m);
  }

  styleVectorMap(force) {
    styleVectorMap(this, force);
  }

  // Night: the page's switch once used, else Config.ini's choice, "auto" following sunset and sunrise where the
  // vehicle is.
  updateNight() {
    let night = this.nightSetting === 'on';
    if (this.nightSetting === 'auto') {
      const at = this.where();
      night = at ? isNight(at[1], at[0], new Date()) : this.night;
    }
    if (this.nightChoice !== null) night = this.nightChoice;
    if (night !== this.night) {
      this.night = night;
      document.body.classList.toggle('night', night);
    }
    $('night').checked = this.night;
    this.styleVectorMap(false);
  }

  get followsSun() {
    return this.nightSetting === 'auto' && this.nightChoice === null;
  }

  onMapChoice() {
    const id = $('mapchoice').value;
    const m = this.maps.find((x) => x.id === id);
    try {
      window.localStorage.setItem(MAP_CHOICE, m ? m.name : 'online');  // kept in this browser, by name
    } catch {
      // without storage the choice holds for this page only
    }
    this.showChosenMap();
  }

  // The online tiles only where the offline map shown does not cover the view: a map file that does is all the
  // page asks for, so nothing is fetched from the internet while it is shown.
  showOnlineWhereWanted() {
    const online = this.onlineWanted();
    if (this.tiles.getVisible() !== online) this.tiles.setVisible(online);
  }

  onlineWanted() {
    if (!this.mapsKnown) return false;
    if (!this.shown) return true;
    if (!this.where()) return false;  // before the first fix the map file is shown alone
    const size = this.map.getSize();
    if (!size || this.view.getZoom() < this.minZoom) return true;
    // A file without bounds may hold tiles anywhere, or not: the online tiles lie beneath it.
    return !areaCovers(this.area, transformExtent(this.view.calculateExtent(size), 'EPSG:3857', 'EPSG:4326'));
  }

  // The online tiles failing matter where no offline map is shown; with no map file, the note says where to
  // add one.
  showTileNote() {
    const failing = !this.shown && this.lastTileError > this.lastTileLoad && Date.now() - this.lastTileError < TILE_NOTE_MS;
    if ($('tilenote').hidden === failing) $('tilenote').hidden = !failing;
    const text = TILE_NOTE + (this.maps.some(usableMap) ? '' : ADD_MAPS);
    if ($('tilenote').textContent !== text) $('tilenote').textContent = text;
  }
}
