export const PRODUCT_NAME = "ZAV Courier";
