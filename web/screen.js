// The LCD on the page: every pixel of the handheld's picture becomes the same whole number of the
// display's own pixels, at any device scale factor.
const width = 128;
const height = 88;
const caseColour = '#3b4540';

export class Screen {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.source = document.createElement('canvas'); // the picture at one pixel per LCD pixel
    this.source.width = width;
    this.source.height = height;
    this.sourceContext = this.source.getContext('2d');
    this.image = new ImageData(width, height);
    this.scale = 1;
    this.x = 0;
    this.y = 0;
    this.blank();
    // The canvas's size in device pixels, as the browser will put it on the display: its backing store
    // takes exactly that size, so nothing rescales it after it is drawn. Under a device emulation that
    // only pretends a scale factor, Chromium reports that size in CSS pixels: the pretended scale serves.
    new ResizeObserver(([entry]) => {
      const box = entry.devicePixelContentBoxSize?.[0];
      const scaled = [entry.contentRect.width * devicePixelRatio, entry.contentRect.height * devicePixelRatio];
      const trusted = box && Math.abs(box.inlineSize - scaled[0]) < 1.5;
      this.resize(trusted ? box.inlineSize : Math.round(scaled[0]), trusted ? box.blockSize : Math.round(scaled[1]));
    }).observe(canvas, { box: 'device-pixel-content-box' });
  }

  // The largest whole-number scale whose picture fits in the room (CSS pixels).
  fit(roomWidth, roomHeight) {
    const scale = Math.max(1, Math.floor(Math.min((roomWidth * devicePixelRatio) / width, (roomHeight * devicePixelRatio) / height)));
    this.canvas.style.width = `${(width * scale) / devicePixelRatio}px`;
    this.canvas.style.height = `${(height * scale) / devicePixelRatio}px`;
  }

  // A device size a pixel off the scaled picture's, from rounding, leaves that pixel to the case.
  resize(deviceWidth, deviceHeight) {
    this.canvas.width = deviceWidth;
    this.canvas.height = deviceHeight;
    this.scale = Math.max(1, Math.min(Math.floor(deviceWidth / width), Math.floor(deviceHeight / height)));
    this.x = Math.floor((deviceWidth - width * this.scale) / 2);
    this.y = Math.floor((deviceHeight - height * this.scale) / 2);
    this.paint();
  }

  show(rgba) {
    this.image.data.set(rgba);
    this.sourceContext.putImageData(this.image, 0, 0);
    this.paint();
  }

  // The LCD with nothing on it, until a game draws.
  blank() {
    this.image.data.fill(255);
    this.sourceContext.putImageData(this.image, 0, 0);
    this.paint();
  }

  paint() {
    const { context, canvas } = this;
    if (canvas.width !== width * this.scale || canvas.height !== height * this.scale) {
      context.fillStyle = caseColour;
      context.fillRect(0, 0, canvas.width, canvas.height);
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(this.source, this.x, this.y, width * this.scale, height * this.scale);
  }

  // The picture as a PNG at a whole-number scale.
  png(scale) {
    const canvas = document.createElement('canvas');
    canvas.width = width * scale;
    canvas.height = height * scale;
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(this.source, 0, 0, canvas.width, canvas.height);
    return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  }
}
